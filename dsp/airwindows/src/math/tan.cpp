// Tangent: the kernel directly up to ~π/4, otherwise reduction modulo π/2 and the kernel with
// the quadrant's parity.
#include "orvella/airwindows/math.h"

#include "words.h"

namespace orvella::airwindows::math {

using detail::high_word;
using detail::with_low_word;

double k_tan(double x, double y, int odd) noexcept {
  // tan(x) = x + x³/3 + x^5 T[1] + ..., the tail split into two interleaved polynomials in x^4.
  static constexpr double T[] = {
      3.33333333333334091986e-01,  1.33333333333201242699e-01,  5.39682539762260521377e-02,
      2.18694882948595424599e-02,  8.86323982359930005737e-03,  3.59207910759131235356e-03,
      1.45620945432529025516e-03,  5.88041240820264096874e-04,  2.46463134818469906812e-04,
      7.81794442939557092300e-05,  7.14072491382608190305e-05,  -1.85586374855275456654e-05,
      2.59073051863633712884e-05,
  };
  constexpr double kPiO4 = 7.85398163397448278999e-01;
  constexpr double kPiO4Tail = 3.06161699786838301793e-17;

  const std::uint32_t hx = high_word(x);
  const bool big = (hx & 0x7fffffffu) >= 0x3fe59428u;  // |x| >= 0.6744
  const bool negative = (hx >> 31) != 0;
  if (big) {
    // tan(π/4 - x) is better conditioned near π/4; the identity is undone below.
    if (negative) {
      x = -x;
      y = -y;
    }
    x = (kPiO4 - x) + (kPiO4Tail - y);
    y = 0.0;
  }
  const double z = x * x;
  double w = z * z;
  double r = T[1] + w * (T[3] + w * (T[5] + w * (T[7] + w * (T[9] + w * T[11]))));
  double v = z * (T[2] + w * (T[4] + w * (T[6] + w * (T[8] + w * (T[10] + w * T[12])))));
  double s = z * x;
  r = y + z * (s * (r + v) + y) + s * T[0];
  w = x + r;
  if (big) {
    s = 1 - 2 * odd;
    v = s - 2.0 * (x + (r - w * w / (w + s)));
    return negative ? -v : v;
  }
  if (!odd) return w;

  // -1/(x + r) computed directly loses up to 2 ulp; split both operands for an accurate one.
  const double w0 = with_low_word(w, 0);
  v = r - (w0 - x);  // w0 + v = x + r
  const double a = -1.0 / w;
  const double a0 = with_low_word(a, 0);
  return a0 + a * (1.0 + a0 * w0 + a0 * v);
}

double tan(double x) noexcept {
  const std::uint32_t ix = high_word(x) & 0x7fffffffu;

  if (ix <= 0x3fe921fbu) {      // |x| ~<= π/4
    if (ix < 0x3e400000u) {     // |x| < 2^-27: tan(x) rounds to x
      return x;
    }
    return k_tan(x, 0.0, 0);
  }
  if (ix >= 0x7ff00000u) return x - x;

  const PiO2Reduction r = rem_pio2(x);
  return k_tan(r.y0, r.y1, r.n & 1);
}

}  // namespace orvella::airwindows::math
