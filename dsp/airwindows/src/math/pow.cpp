// x^y as 2^(y × log2 x), the logarithm and the product carried in extra precision (fdlibm's
// algorithm, as musl shipped it before its table-driven rewrite).
//
// log2|x| = n + log2(m), m in [sqrt(2)/2, sqrt(2)) reduced further around 1 or 1.5, comes
// from s = (m - b) / (m + b) through a polynomial in s² (L1..L6) and is split into
// t1 + t2 with t1's low word zero. y × log2|x| is split the same way into p_h + p_l, its
// integer part becomes the exponent, and 2^fraction comes from a rational form with P1..P5.
#include <cmath>
#include <cstdint>

#include "orvella/airwindows/math.h"
#include "words.h"

namespace orvella::airwindows::math {

namespace {

using detail::from_words;
using detail::high_word;
using detail::low_word;
using detail::with_high_word;
using detail::with_low_word;

constexpr double kBp[] = {1.0, 1.5};
constexpr double kDpH[] = {0.0, 5.84962487220764160156e-01};  // log2(1.5), high part
constexpr double kDpL[] = {0.0, 1.35003920212974897128e-08};  // log2(1.5), low part
constexpr double kTwo53 = 9007199254740992.0;
constexpr double kHuge = 1.0e300;
constexpr double kTiny = 1.0e-300;
// (3/2)(log(x) - 2s - (2/3)s³) in s²
constexpr double L1 = 5.99999999999994648725e-01;
constexpr double L2 = 4.28571428578550184252e-01;
constexpr double L3 = 3.33333329818377432918e-01;
constexpr double L4 = 2.72728123808534006489e-01;
constexpr double L5 = 2.30660745775561754067e-01;
constexpr double L6 = 2.06975017800338417784e-01;
// 2^r by the rational form r*R1(r)/(2 - R1(r))
constexpr double P1 = 1.66666666666666019037e-01;
constexpr double P2 = -2.77777777770155933842e-03;
constexpr double P3 = 6.61375632143793436117e-05;
constexpr double P4 = -1.65339022054652515390e-06;
constexpr double P5 = 4.13813679705723846039e-08;
constexpr double kLg2 = 6.93147180559945286227e-01;
constexpr double kLg2H = 6.93147182464599609375e-01;
constexpr double kLg2L = -1.90465429995776804525e-09;
constexpr double kOvt = 8.0085662595372944372e-17;  // -(1024 - log2(overflow + 0.5 ulp))
constexpr double kCp = 9.61796693925975554329e-01;   // 2 / (3 ln 2)
constexpr double kCpH = 9.61796700954437255859e-01;  // (float)kCp
constexpr double kCpL = -7.02846165095275826516e-09; // kCp - kCpH
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kInvLn2H = 1.44269502162933349609e+00;  // 24 bits of 1/ln 2
constexpr double kInvLn2L = 1.92596299112661746887e-08;  // 1/ln 2 - kInvLn2H

// 0: y is not an integer, 1: odd integer, 2: even integer. Only asked for negative x.
int integer_kind(std::int32_t iy, std::uint32_t ly) noexcept {
  if (iy >= 0x43400000) return 2;  // |y| >= 2^53: every such double is even
  if (iy < 0x3ff00000) return 0;   // |y| < 1
  const int k = (iy >> 20) - 0x3ff;  // exponent
  if (k > 20) {
    const std::uint32_t j = ly >> (52 - k);
    if ((j << (52 - k)) == ly) return 2 - static_cast<int>(j & 1);
  } else if (ly == 0) {
    const std::uint32_t j = static_cast<std::uint32_t>(iy) >> (20 - k);
    if ((j << (20 - k)) == static_cast<std::uint32_t>(iy)) return 2 - static_cast<int>(j & 1);
  }
  return 0;
}

}  // namespace

double pow(double x, double y) noexcept {
  const std::int32_t hx = static_cast<std::int32_t>(high_word(x));
  const std::uint32_t lx = low_word(x);
  const std::int32_t hy = static_cast<std::int32_t>(high_word(y));
  const std::uint32_t ly = low_word(y);
  std::int32_t ix = hx & 0x7fffffff;
  const std::int32_t iy = hy & 0x7fffffff;

  if ((static_cast<std::uint32_t>(iy) | ly) == 0) return 1.0;  // x^±0 = 1, even for NaN x
  if (hx == 0x3ff00000 && lx == 0) return 1.0;                // 1^y = 1, even for NaN y
  if (ix > 0x7ff00000 || (ix == 0x7ff00000 && lx != 0) || iy > 0x7ff00000 ||
      (iy == 0x7ff00000 && ly != 0)) {
    return x + y;  // NaN
  }

  const int yisint = hx < 0 ? integer_kind(iy, ly) : 0;

  if (ly == 0) {
    if (iy == 0x7ff00000) {  // y = ±inf
      if (((static_cast<std::uint32_t>(ix) - 0x3ff00000u) | lx) == 0) return 1.0;  // (-1)^±inf
      if (ix >= 0x3ff00000) return hy >= 0 ? y : 0.0;  // |x| > 1
      return hy >= 0 ? 0.0 : -y;                        // |x| < 1
    }
    if (iy == 0x3ff00000) return hy >= 0 ? x : 1 / x;  // y = ±1
    if (hy == 0x40000000) return x * x;                 // y = 2
    if (hy == 0x3fe00000 && hx >= 0) return std::sqrt(x);  // y = 0.5, x >= +0
  }

  double ax = std::fabs(x);
  if (lx == 0 && (ix == 0x7ff00000 || ix == 0 || ix == 0x3ff00000)) {  // x = ±0, ±inf, ±1
    double z = ax;
    if (hy < 0) z = 1.0 / z;
    if (hx < 0) {
      if (((ix - 0x3ff00000) | yisint) == 0) {
        z = (z - z) / (z - z);  // (-1)^non-integer
      } else if (yisint == 1) {
        z = -z;  // negative x to an odd power
      }
    }
    return z;
  }

  double s = 1.0;  // sign of the result
  if (hx < 0) {
    if (yisint == 0) return (x - x) / (x - x);  // negative x to a non-integer power
    if (yisint == 1) s = -1.0;
  }

  double t1, t2;
  if (iy > 0x41e00000) {  // |y| > 2^31
    if (iy > 0x43f00000) {  // |y| > 2^64: must overflow or underflow
      if (ix <= 0x3fefffff) return hy < 0 ? kHuge * kHuge : kTiny * kTiny;
      if (ix >= 0x3ff00000) return hy > 0 ? kHuge * kHuge : kTiny * kTiny;
    }
    // Overflow or underflow unless x is close to 1.
    if (ix < 0x3fefffff) return hy < 0 ? s * kHuge * kHuge : s * kTiny * kTiny;
    if (ix > 0x3ff00000) return hy > 0 ? s * kHuge * kHuge : s * kTiny * kTiny;
    // |1 - x| <= 2^-20: log(x) by x - x²/2 + x³/3 - x^4/4 suffices.
    const double t = ax - 1.0;  // t has 20 trailing zeros
    const double w = (t * t) * (0.5 - t * (0.3333333333333333333333 - t * 0.25));
    const double u = kInvLn2H * t;  // kInvLn2H has 21 significant bits
    const double v = t * kInvLn2L - w * kInvLn2;
    t1 = with_low_word(u + v, 0);
    t2 = v - (t1 - u);
  } else {
    int n = 0;
    if (ix < 0x00100000) {  // subnormal x
      ax *= kTwo53;
      n -= 53;
      ix = static_cast<std::int32_t>(high_word(ax));
    }
    n += (ix >> 20) - 0x3ff;
    const std::int32_t j = ix & 0x000fffff;
    // Normalise the mantissa into [1, 2), then pick the interval around 1 or 1.5.
    ix = j | 0x3ff00000;
    int k;
    if (j <= 0x3988E) {  // |x| < sqrt(3/2)
      k = 0;
    } else if (j < 0xBB67A) {  // |x| < sqrt(3)
      k = 1;
    } else {
      k = 0;
      n += 1;
      ix -= 0x00100000;
    }
    ax = with_high_word(ax, static_cast<std::uint32_t>(ix));

    // ss = s_h + s_l = (x - 1) / (x + 1) or (x - 1.5) / (x + 1.5)
    double u = ax - kBp[k];
    double v = 1.0 / (ax + kBp[k]);
    const double ss = u * v;
    const double s_h = with_low_word(ss, 0);
    // t_h = ax + kBp[k] rounded to its high word
    double t_h = from_words(
        static_cast<std::uint32_t>(((ix >> 1) | 0x20000000) + 0x00080000 + (k << 18)), 0);
    double t_l = ax - (t_h - kBp[k]);
    const double s_l = v * ((u - s_h * t_h) - s_h * t_l);
    // log(ax)
    double s2 = ss * ss;
    double r = s2 * s2 * (L1 + s2 * (L2 + s2 * (L3 + s2 * (L4 + s2 * (L5 + s2 * L6)))));
    r += s_l * (s_h + ss);
    s2 = s_h * s_h;
    t_h = with_low_word(3.0 + s2 + r, 0);
    t_l = r - ((t_h - 3.0) - s2);
    // u + v = ss × (1 + ...)
    u = s_h * t_h;
    v = s_l * t_h + t_l * ss;
    // 2 / (3 log 2) × (ss + ...)
    const double p_h = with_low_word(u + v, 0);
    const double p_l = v - (p_h - u);
    const double z_h = kCpH * p_h;
    const double z_l = kCpL * p_h + p_l * kCp + kDpL[k];
    // log2(ax) = (ss + ...) × 2 / (3 log 2) = n + kDpH + z_h + z_l
    const double t = static_cast<double>(n);
    t1 = with_low_word(((z_h + z_l) + kDpH[k]) + t, 0);
    t2 = z_l - (((t1 - t) - kDpH[k]) - z_h);
  }

  // (y1 + y2) × (t1 + t2) with y1 the high word of y
  const double y1 = with_low_word(y, 0);
  const double p_l = (y - y1) * t1 + y * t2;
  double p_h = y1 * t1;
  double z = p_l + p_h;
  std::int32_t j = static_cast<std::int32_t>(high_word(z));
  std::int32_t i = static_cast<std::int32_t>(low_word(z));
  if (j >= 0x40900000) {  // z >= 1024
    if (((j - 0x40900000) | i) != 0) return s * kHuge * kHuge;  // z > 1024
    if (p_l + kOvt > z - p_h) return s * kHuge * kHuge;
  } else if ((j & 0x7fffffff) >= 0x4090cc00) {  // z <= -1075
    if (((static_cast<std::uint32_t>(j) - 0xc090cc00u) | static_cast<std::uint32_t>(i)) != 0) {
      return s * kTiny * kTiny;  // z < -1075
    }
    if (p_l <= z - p_h) return s * kTiny * kTiny;
  }

  // 2^(p_h + p_l): split off the nearest integer n as the exponent.
  i = j & 0x7fffffff;
  int k = (i >> 20) - 0x3ff;
  int n = 0;
  if (i > 0x3fe00000) {  // |z| > 0.5: n = [z + 0.5]
    n = j + (0x00100000 >> (k + 1));
    k = ((n & 0x7fffffff) >> 20) - 0x3ff;  // new k for n
    const double t = from_words(static_cast<std::uint32_t>(n & ~(0x000fffff >> k)), 0);
    n = ((n & 0x000fffff) | 0x00100000) >> (20 - k);
    if (j < 0) n = -n;
    p_h -= t;
  }
  double t = with_low_word(p_l + p_h, 0);
  const double u = t * kLg2H;
  const double v = (p_l - (t - p_h)) * kLg2 + t * kLg2L;
  z = u + v;
  const double w = v - (z - u);
  t = z * z;
  t1 = z - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
  const double r = (z * t1) / (t1 - 2.0) - (w + z * w);
  z = 1.0 - (r - z);
  j = static_cast<std::int32_t>(high_word(z));
  j += static_cast<std::int32_t>(static_cast<std::uint32_t>(n) << 20);
  if ((j >> 20) <= 0) {
    z = scalbn(z, n);  // subnormal result
  } else {
    z = with_high_word(z, static_cast<std::uint32_t>(j));
  }
  return s * z;
}

}  // namespace orvella::airwindows::math
