// Arcsine: a rational approximation in x² below 0.5, and above it the half-angle form
// asin(x) = π/2 - 2 asin(sqrt((1 - x) / 2)) with extra care for the square root's rounding.
#include <cmath>

#include "orvella/airwindows/math.h"
#include "words.h"

namespace orvella::airwindows::math {

namespace {

constexpr double kPiO2Hi = 1.57079632679489655800e+00;
constexpr double kPiO2Lo = 6.12323399573676603587e-17;

// (asin(sqrt(z)) - sqrt(z)) / sqrt(z)³ as p(z) / q(z).
double rational(double z) noexcept {
  constexpr double pS0 = 1.66666666666666657415e-01;
  constexpr double pS1 = -3.25565818622400915405e-01;
  constexpr double pS2 = 2.01212532134862925881e-01;
  constexpr double pS3 = -4.00555345006794114027e-02;
  constexpr double pS4 = 7.91534994289814532176e-04;
  constexpr double pS5 = 3.47933107596021167570e-05;
  constexpr double qS1 = -2.40339491173441421878e+00;
  constexpr double qS2 = 2.02094576023350569471e+00;
  constexpr double qS3 = -6.88283971605453293030e-01;
  constexpr double qS4 = 7.70381505559019352791e-02;

  const double p = z * (pS0 + z * (pS1 + z * (pS2 + z * (pS3 + z * (pS4 + z * pS5)))));
  const double q = 1.0 + z * (qS1 + z * (qS2 + z * (qS3 + z * qS4)));
  return p / q;
}

}  // namespace

double asin(double x) noexcept {
  const std::uint32_t hx = detail::high_word(x);
  const std::uint32_t ix = hx & 0x7fffffffu;

  if (ix >= 0x3ff00000u) {  // |x| >= 1 or NaN
    if (((ix - 0x3ff00000u) | detail::low_word(x)) == 0) return x * kPiO2Hi + 0x1p-120f;
    return 0 / (x - x);
  }
  if (ix < 0x3fe00000u) {  // |x| < 0.5
    if (ix < 0x3e500000u && ix >= 0x00100000u) return x;  // 2^-1022 <= |x| < 2^-26
    return x + x * rational(x * x);
  }

  // 0.5 <= |x| < 1
  const double z = (1 - std::fabs(x)) * 0.5;
  const double s = std::sqrt(z);  // correctly rounded by IEEE 754
  const double r = rational(z);
  double result;
  if (ix >= 0x3fef3333u) {  // |x| > 0.975
    result = kPiO2Hi - (2 * (s + s * r) - kPiO2Lo);
  } else {
    // f + c = sqrt(z), f with a zero low word so 2f and f*f are exact.
    const double f = detail::with_low_word(s, 0);
    const double c = (z - f * f) / (s + f);
    result = 0.5 * kPiO2Hi - (2 * s * r - (kPiO2Lo - 2 * c) - (0.5 * kPiO2Hi - 2 * f));
  }
  return (hx >> 31) ? -result : result;
}

}  // namespace orvella::airwindows::math
