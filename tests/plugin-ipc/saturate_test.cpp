// Float-to-integer conversions of values read from shared memory.
#include "ipc/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvella::ipc {
namespace {

TEST(Saturate, TruncatesInRangeAndSaturatesOutside) {
    constexpr auto u32max = std::numeric_limits<std::uint32_t>::max();
    constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::uint32_t u32;
        std::uint64_t u64;
    };
    // Each row gives an input and the results expected as uint32 and as uint64. Fractions truncate
    // toward zero, and NaN or any value at or below zero gives 0. Values past a type's maximum,
    // such as 4294967296.0 for uint32 or 2^64 for uint64, clamp to that maximum.
    const Case cases[] = {
        {3.9, 3, 3},
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {-1.0, 0, 0},
        {std::nan(""), 0, 0},
        {-inf, 0, 0},
        {inf, u32max, u64max},
        {4294967295.0, u32max, 4294967295u},
        {4294967296.0, u32max, 4294967296u},
        {18446744073709551616.0, u32max, u64max},
        {1e300, u32max, u64max},
    };
    for (const auto& c : cases) {
        // Streaming c.value tags any failed check with the input that caused it.
        EXPECT_EQ(saturate_to<std::uint32_t>(c.value), c.u32) << c.value;
        EXPECT_EQ(saturate_to<std::uint64_t>(c.value), c.u64) << c.value;
    }
}

}  // namespace
}  // namespace orvella::ipc
