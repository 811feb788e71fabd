#include "platform/main_thread.h"

#include <unistd.h>

namespace orvella::platform {

bool is_main_thread() {
    // On Linux the initial thread's id equals the process id.
    return gettid() == getpid();
}

}  // namespace orvella::platform
