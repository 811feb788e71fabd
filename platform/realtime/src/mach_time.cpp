/*
 * Mach time on the raw monotonic clock: ticks are nanoseconds, so the time base is 1/1.
 */
#include "orvella/platform/mach_time.h"

#include <ctime>

namespace orvella::platform {

int mach_timebase_info(mach_timebase_info_data_t* info) {
    if (info == nullptr) return 4;  // KERN_INVALID_ARGUMENT
    info->numer = 1;
    info->denom = 1;
    return 0;
}

std::uint64_t mach_absolute_time() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace orvella::platform
