/*
 * Answers a ping with the helper's own process id under "pid".
 */
#include "helper/operations.h"

#include <unistd.h>

namespace orvella::helper {

Answer op_ping(OperationContext&) {
    return Answer::success({{"pid", static_cast<std::int64_t>(getpid())}});
}

}  // namespace orvella::helper
