// Deterministic double-precision mathematics for the processors and the engine's oscillators.
//
// Every routine here reproduces musl libm (and, for pow, the fdlibm algorithm musl carried)
// operation for operation, so a result is the same bits on every machine, compiler and
// operating system, whatever the platform's own mathematics library does. Code that must
// repeat bit for bit calls these instead of <cmath>. None keeps state; all are thread-safe.
// This code must be compiled without FMA contraction and without fast-math.
#pragma once

#include <bit>
#include <cstdint>

namespace orvella::airwindows::math {

double sin(double x) noexcept;
double cos(double x) noexcept;
double tan(double x) noexcept;
double asin(double x) noexcept;

// x raised to y. pow(1, y) and pow(x, ±0) are 1 for every y and x, NaN included.
double pow(double x, double y) noexcept;

// x * 2^n computed without intermediate overflow or double rounding.
double scalbn(double x, int n) noexcept;

// Tangent kernel on a reduced argument x + y (|x + y| <= ~π/4); odd selects -1/tan for odd
// quadrants.
double k_tan(double x, double y, int odd) noexcept;

// x = n × π/2 + (y0 + y1) with |y0 + y1| <= ~π/4. Non-finite x gives n = 0 and NaN parts.
struct PiO2Reduction {
  int n;
  double y0, y1;
};
PiO2Reduction rem_pio2(double x) noexcept;

// Large-argument reduction on x split into nx 24-bit pieces x[0..nx-1] scaled by 2^e0
// (e0 <= 1031, 1 <= nx <= 3). prec selects 24 (0), 53 (1), 64 (2) or 113 (3) bits of result
// and so how many of y[0..2] are written. Returns the quadrant n mod 8.
int rem_pio2_large(const double* x, double* y, int e0, int nx, int prec) noexcept;

// Cube root: a bit-level first estimate good to 5 bits, a polynomial refinement to 23 bits
// and one Newton step. Inline because per-sample kernels call it.
inline double cbrt(double x) noexcept {
  constexpr std::uint32_t kBiasNormal = 715094163;     // (1023 - 1023/3 - 0.03306235651) * 2^20
  constexpr std::uint32_t kBiasSubnormal = 696219795;  // the same, less 54/3, for x * 2^54
  constexpr double kP0 = 1.87595182427177009643;
  constexpr double kP1 = -1.88497979543377169875;
  constexpr double kP2 = 1.621429720105354466140;
  constexpr double kP3 = -0.758397934778766047437;
  constexpr double kP4 = 0.145996192886612446982;

  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  std::uint32_t hx = static_cast<std::uint32_t>(bits >> 32) & 0x7fffffffu;
  if (hx >= 0x7ff00000u) return x + x;  // NaN and ±inf are their own cube roots

  if (hx < 0x00100000u) {  // zero or subnormal: scale into the normal range first
    bits = std::bit_cast<std::uint64_t>(x * 0x1p54);
    hx = static_cast<std::uint32_t>(bits >> 32) & 0x7fffffffu;
    if (hx == 0) return x;  // ±0
    hx = hx / 3 + kBiasSubnormal;
  } else {
    hx = hx / 3 + kBiasNormal;
  }
  bits &= std::uint64_t{1} << 63;
  bits |= static_cast<std::uint64_t>(hx) << 32;
  double t = std::bit_cast<double>(bits);

  // Polynomial in r = t^3 / x approximating 1/cbrt(r): t becomes good to 23 bits.
  double r = (t * t) * (t / x);
  t = t * ((kP0 + r * (kP1 + r * kP2)) + ((r * r) * r) * (kP3 + r * kP4));

  // Round away from zero to 23 bits so that t * t below is exact.
  bits = std::bit_cast<std::uint64_t>(t);
  bits = (bits + 0x80000000u) & 0xffffffffc0000000ull;
  t = std::bit_cast<double>(bits);

  // One Newton step to 53 bits.
  const double s = t * t;
  r = x / s;
  const double w = t + t;
  r = (r - t) / (w + r);
  t = t + t * r;
  return t;
}

}  // namespace orvella::airwindows::math
