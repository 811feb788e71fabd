// Access to the two 32-bit halves of a double, as the fdlibm-derived routines are written.
#pragma once

#include <bit>
#include <cstdint>

namespace orvella::airwindows::math::detail {

// Holds the sign, the 11 exponent bits and the top 20 mantissa bits, so masking with 0x7fffffff
// lets |x| be compared against constants such as 0x3ff00000 (1.0).
inline std::uint32_t high_word(double x) noexcept {
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32);
}

inline std::uint32_t low_word(double x) noexcept {
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x));
}

inline double with_high_word(double x, std::uint32_t high) noexcept {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  return std::bit_cast<double>((static_cast<std::uint64_t>(high) << 32) | (bits & 0xffffffffu));
}

// With low set to 0 this truncates the magnitude to 21 stored mantissa bits, so the product of two
// such values is exact.
inline double with_low_word(double x, std::uint32_t low) noexcept {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  return std::bit_cast<double>((bits & 0xffffffff00000000ull) | low);
}

inline double from_words(std::uint32_t high, std::uint32_t low) noexcept {
  return std::bit_cast<double>((static_cast<std::uint64_t>(high) << 32) | low);
}

}  // namespace orvella::airwindows::math::detail
