#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace orvella::ipc {

// Converts a float that came from shared memory (and so may be anything) to an unsigned
// integer by truncation without undefined behaviour: NaN and values below zero give 0,
// values at or past the type's range give its largest value.
template <class Unsigned>
constexpr Unsigned saturate_to(double value) {
    static_assert(std::is_unsigned_v<Unsigned>);
    if (!(value > 0.0)) return 0;
    constexpr double limit = static_cast<double>(std::numeric_limits<Unsigned>::max());
    // limit rounds up to 2^bits for 64-bit types, which is already out of range.
    if (value >= limit) return std::numeric_limits<Unsigned>::max();
    return static_cast<Unsigned>(value);
}

}  // namespace orvella::ipc
