#include "platform/clock.h"

#include <time.h>

namespace orvella::platform {

std::uint64_t monotonic_ns() {
    // The raw monotonic clock is neither slewed by time adjustment nor counts suspended time.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace orvella::platform
