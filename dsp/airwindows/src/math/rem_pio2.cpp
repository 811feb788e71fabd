// Reduction of x modulo π/2: x = n × π/2 + (y0 + y1).
//
// Small multiples up to 9π/4 subtract n × π/2 held in two pieces; medium arguments round
// x × 2/π to an integer and subtract up to three ever finer pieces of π/2, stopping when the
// cancellation is covered; huge arguments go to the multi-precision reduction.
#include <cstdint>

#include "orvella/airwindows/math.h"
#include "words.h"

namespace orvella::airwindows::math {

namespace {

constexpr double kToInt = 1.5 / 0x1p-52;  // adding and subtracting it rounds to an integer
constexpr double kPiO4 = 0x1.921fb54442d18p-1;
constexpr double kInvPiO2 = 6.36619772367581382433e-01;
constexpr double kPiO2_1 = 1.57079632673412561417e+00;   // first 33 bits of π/2
constexpr double kPiO2_1t = 6.07710050650619224932e-11;  // π/2 - kPiO2_1
constexpr double kPiO2_2 = 6.07710050630396597660e-11;   // second 33 bits of π/2
constexpr double kPiO2_2t = 2.02226624879595063154e-21;  // π/2 - (kPiO2_1 + kPiO2_2)
constexpr double kPiO2_3 = 2.02226624871116645580e-21;   // third 33 bits of π/2
constexpr double kPiO2_3t = 8.47842766036889956997e-32;  // π/2 - (kPiO2_1 + kPiO2_2 + kPiO2_3)

int biased_exponent(double x) noexcept {
  return static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7ff);
}

// x - k × π/2 for a small positive or negative multiple k, good to about 85 bits.
PiO2Reduction subtract_multiple(double x, int k) noexcept {
  const double z = x - k * kPiO2_1;
  const double y0 = z - k * kPiO2_1t;
  const double y1 = (z - y0) - k * kPiO2_1t;
  return {k, y0, y1};
}

PiO2Reduction reduce_medium(double x, std::uint32_t ix) noexcept {
  double fn = x * kInvPiO2 + kToInt - kToInt;
  int n = static_cast<std::int32_t>(fn);
  double r = x - fn * kPiO2_1;
  double w = fn * kPiO2_1t;  // first round, good to 85 bits
  // Only reachable under directed rounding modes; kept so the operations match.
  if (r - w < -kPiO4) {
    n--;
    fn--;
    r = x - fn * kPiO2_1;
    w = fn * kPiO2_1t;
  } else if (r - w > kPiO4) {
    n++;
    fn++;
    r = x - fn * kPiO2_1;
    w = fn * kPiO2_1t;
  }
  double y0 = r - w;
  const int ex = static_cast<int>(ix >> 20);
  if (ex - biased_exponent(y0) > 16) {  // second round, good to 118 bits
    double t = r;
    w = fn * kPiO2_2;
    r = t - w;
    w = fn * kPiO2_2t - ((t - r) - w);
    y0 = r - w;
    if (ex - biased_exponent(y0) > 49) {  // third round, good to 151 bits: covers all cases
      t = r;
      w = fn * kPiO2_3;
      r = t - w;
      w = fn * kPiO2_3t - ((t - r) - w);
      y0 = r - w;
    }
  }
  const double y1 = (r - y0) - w;
  return {n, y0, y1};
}

}  // namespace

PiO2Reduction rem_pio2(double x) noexcept {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = (bits >> 63) != 0;
  const std::uint32_t ix = static_cast<std::uint32_t>(bits >> 32) & 0x7fffffffu;
  const int sign = negative ? -1 : 1;

  if (ix <= 0x400f6a7au) {                         // |x| ~<= 5π/4
    if ((ix & 0xfffffu) == 0x921fbu) return reduce_medium(x, ix);  // |x| ~= π/2 or π: cancels
    if (ix <= 0x4002d97cu) return subtract_multiple(x, sign * 1);  // |x| ~<= 3π/4
    return subtract_multiple(x, sign * 2);
  }
  if (ix <= 0x401c463bu) {                         // |x| ~<= 9π/4
    if (ix <= 0x4015fdbcu) {                       // |x| ~<= 7π/4
      if (ix == 0x4012d97cu) return reduce_medium(x, ix);  // |x| ~= 3π/2
      return subtract_multiple(x, sign * 3);
    }
    if (ix == 0x401921fbu) return reduce_medium(x, ix);    // |x| ~= 2π
    return subtract_multiple(x, sign * 4);
  }
  if (ix < 0x413921fbu) return reduce_medium(x, ix);       // |x| ~< 2^20 × π/2

  if (ix >= 0x7ff00000u) {  // ±inf or NaN
    const double nan = x - x;
    return {0, nan, nan};
  }

  // Split |x| into three 24-bit integers times 2^e0, e0 = ilogb(x) - 23.
  double z = std::bit_cast<double>((bits & (~std::uint64_t{0} >> 12)) |
                                   (static_cast<std::uint64_t>(0x3ff + 23) << 52));
  double tx[3];
  int i = 0;
  for (; i < 2; i++) {
    tx[i] = static_cast<double>(static_cast<std::int32_t>(z));
    z = (z - tx[i]) * 0x1p24;
  }
  tx[i] = z;
  while (tx[i] == 0.0) i--;  // trailing zero pieces; the first is never zero
  double ty[2];
  const int n = rem_pio2_large(tx, ty, static_cast<int>(ix >> 20) - (0x3ff + 23), i + 1, 1);
  if (negative) return {-n, -ty[0], -ty[1]};
  return {n, ty[0], ty[1]};
}

}  // namespace orvella::airwindows::math
