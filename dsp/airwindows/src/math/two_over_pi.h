/*
 * Declares the table of 24-bit digits of 2/π that rem_pio2_large reads.
 */
#pragma once

#include <cstdint>

namespace orvella::airwindows::math::detail {

inline constexpr int kTwoOverPiSize = 690;
extern const std::int32_t kTwoOverPi[kTwoOverPiSize];

}  // namespace orvella::airwindows::math::detail
