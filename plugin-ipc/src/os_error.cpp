#include "orvella/ipc/os_error.h"

#include <cstring>

namespace orvella::ipc {

std::string os_error_text(int error_number) {
    char text[256] = {};
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* described = strerror_r(error_number, text, sizeof text);
    return std::string(described) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace orvella::ipc
