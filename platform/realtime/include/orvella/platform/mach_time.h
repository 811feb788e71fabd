#pragma once

#include <cstdint>

// The Mach time base, shaped like mach_timebase_info and mach_absolute_time. Here the ticks are
// nanoseconds of the raw monotonic clock (which, like the Mac's uptime clock, neither slews nor
// counts suspended time), so the base is 1/1.
namespace orvella::platform {

struct mach_timebase_info_data_t {
    std::uint32_t numer;
    std::uint32_t denom;
};

// 0 on success, like KERN_SUCCESS.
int mach_timebase_info(mach_timebase_info_data_t* info);

std::uint64_t mach_absolute_time();

}  // namespace orvella::platform
