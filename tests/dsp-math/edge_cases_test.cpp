// The boundary values that kernels and effects rely on.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "orvella/airwindows/math.h"

namespace {

namespace m = orvella::airwindows::math;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Comparing bit patterns tells -0.0 from +0.0, which operator== treats as equal.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(PowEdges, ExactAndSpecialValues) {
  EXPECT_EQ(bits(m::pow(10.0, 0.0)), bits(1.0));
  // A zero exponent gives 1 even for a NaN base, and a base of 1 gives 1 even for a NaN exponent,
  // so NaN does not propagate in these cases.
  EXPECT_EQ(bits(m::pow(kNaN, 0.0)), bits(1.0));
  EXPECT_EQ(bits(m::pow(kNaN, -0.0)), bits(1.0));
  EXPECT_EQ(bits(m::pow(1.0, kNaN)), bits(1.0));
  EXPECT_EQ(bits(m::pow(-1.0, kInf)), bits(1.0));
  EXPECT_EQ(bits(m::pow(-1.0, -kInf)), bits(1.0));
  EXPECT_EQ(m::pow(2.0, 10.0), 1024.0);
  EXPECT_EQ(m::pow(10.0, 3.0), 1000.0);
  EXPECT_EQ(m::pow(-2.0, 3.0), -8.0);
  // An odd integer exponent keeps the sign of a negative zero base: (-0)^3 = -0 and (-0)^-3 =
  // -inf, while the even exponent in 0^-2 gives +inf.
  EXPECT_EQ(bits(m::pow(-0.0, 3.0)), bits(-0.0));
  EXPECT_EQ(m::pow(-0.0, -3.0), -kInf);
  EXPECT_EQ(m::pow(0.0, -2.0), kInf);
  // 10^400 is beyond the largest double (about 1.8e308) and overflows to inf; 10^-400 is below the
  // smallest subnormal (about 4.9e-324) and underflows to +0; the odd exponent 401 keeps the minus
  // sign of -10.
  EXPECT_EQ(m::pow(10.0, 400.0), kInf);
  EXPECT_EQ(bits(m::pow(10.0, -400.0)), bits(0.0));
  EXPECT_EQ(m::pow(-10.0, 401.0), -kInf);
  EXPECT_EQ(m::pow(2.0, -1074.0), std::numeric_limits<double>::denorm_min());
}

TEST(PowEdges, NegativeBaseWithNonIntegerExponentIsNaN) {
  for (double x : {-0.5, -1.0, -2.0, -1e300, -std::numeric_limits<double>::denorm_min()}) {
    // 0x1p51 + 0.5 is still representable because doubles at 2^51 are spaced 0.5 apart, so it is a
    // genuine non-integer exponent; from 2^52 up, every double is an integer.
    for (double y : {0.5, -0.5, 1.5, 2.25, -1e-300, 0x1p51 + 0.5}) {
      EXPECT_TRUE(std::isnan(m::pow(x, y))) << "pow(" << x << ", " << y << ")";
    }
  }
}

// Kernels write x * x where they square; that must equal pow(x, 2) for every x.
TEST(PowEdges, SquareEqualsMultiplication) {
  // The fixed seed makes the 200,000 random bit patterns, which include NaNs, infinities and
  // subnormals, the same on every run.
  std::mt19937_64 engine(7);
  for (int i = 0; i < 200'000; i++) {
    const double x = std::bit_cast<double>(engine());
    const double square = x * x;
    const double p = m::pow(x, 2.0);
    // Only NaN-ness is checked here, because the NaN that x * x produces may carry a payload that
    // pow need not reproduce.
    if (std::isnan(square)) {
      ASSERT_TRUE(std::isnan(p));
    } else {
      ASSERT_EQ(bits(p), bits(square)) << std::hexfloat << x;
    }
  }
}

TEST(AsinEdges, EndpointsAndBeyond) {
  EXPECT_EQ(m::asin(1.0), 1.5707963267948966);
  EXPECT_EQ(m::asin(-1.0), -1.5707963267948966);
  EXPECT_TRUE(std::isnan(m::asin(std::nextafter(1.0, 2.0))));
  EXPECT_TRUE(std::isnan(m::asin(std::nextafter(-1.0, -2.0))));
  EXPECT_TRUE(std::isnan(m::asin(kInf)));
  EXPECT_TRUE(std::isnan(m::asin(kNaN)));
  // asin must return -0.0 for -0.0, and only the bit comparison can tell it from +0.0.
  EXPECT_EQ(bits(m::asin(-0.0)), bits(-0.0));
  EXPECT_LT(m::asin(std::nextafter(1.0, 0.0)), 1.5707963267948966);
}

TEST(TrigEdges, NonFiniteArgumentsGiveNaNAndQuadrantZero) {
  for (double x : {kInf, -kInf, kNaN, -kNaN}) {
    EXPECT_TRUE(std::isnan(m::sin(x)));
    EXPECT_TRUE(std::isnan(m::cos(x)));
    EXPECT_TRUE(std::isnan(m::tan(x)));
    const m::PiO2Reduction r = m::rem_pio2(x);
    EXPECT_EQ(r.n, 0);
    EXPECT_TRUE(std::isnan(r.y0));
    EXPECT_TRUE(std::isnan(r.y1));
  }
}

TEST(TrigEdges, SmallArgumentsAndSignedZero) {
  EXPECT_EQ(bits(m::sin(-0.0)), bits(-0.0));
  EXPECT_EQ(bits(m::tan(-0.0)), bits(-0.0));
  EXPECT_EQ(m::cos(-0.0), 1.0);
  // At 2^-30, the x^3/6 term is far below half an ulp of x, so sin(x) rounds to exactly x.
  EXPECT_EQ(m::sin(0x1p-30), 0x1p-30);
  EXPECT_EQ(m::sin(std::numeric_limits<double>::denorm_min()), std::numeric_limits<double>::denorm_min());
}

// 1e22 is exactly representable and far beyond the medium reduction; the values are musl's.
TEST(TrigEdges, HugeArgumentGoesThroughTheLargeReduction) {
  EXPECT_EQ(bits(m::sin(1e22)), bits(-0x1.b453ab76bf397p-1));  // -0.85220084976718879
  EXPECT_EQ(bits(m::cos(1e22)), bits(0x1.0be2cef01c8f4p-1));   // 0.52321478539513899
  const m::PiO2Reduction r = m::rem_pio2(1e22);
  EXPECT_LE(std::fabs(r.y0), 0.7853981633974484);
  // Adding y1 leaves y0 unchanged, which shows that y1 is below half an ulp of y0.
  EXPECT_EQ(r.y0 + r.y1, r.y0);  // y1 is the tail below y0's last bit
}

TEST(ScalbnEdges, ClampsAndRoundsOnce) {
  EXPECT_EQ(m::scalbn(1.0, 1023), 0x1p1023);
  EXPECT_EQ(m::scalbn(1.0, 1024), kInf);
  // 2^-1074 shifted by 2097 lands exactly on 2^1023, so a shift larger than the whole exponent
  // range must still be applied correctly.
  EXPECT_EQ(m::scalbn(0x1p-1074, 2097), 0x1p1023);
  EXPECT_EQ(m::scalbn(1.0, -1074), std::numeric_limits<double>::denorm_min());
  // 2^-1075 lies exactly halfway between 0 and the smallest subnormal, and ties-to-even sends it
  // to 0; 1.5 × 2^-1075 is above halfway and rounds up.
  EXPECT_EQ(bits(m::scalbn(1.0, -1075)), bits(0.0));  // ties to even
  EXPECT_EQ(m::scalbn(1.5, -1075), std::numeric_limits<double>::denorm_min());
  // Exponents of ±2^30 must saturate to inf or to a signed zero.
  EXPECT_EQ(m::scalbn(1.0, 1 << 30), kInf);
  EXPECT_EQ(bits(m::scalbn(-1.0, -(1 << 30))), bits(-0.0));
}

TEST(CbrtEdges, ExactCubesAndSpecials) {
  EXPECT_EQ(m::cbrt(27.0), 3.0);
  EXPECT_EQ(m::cbrt(-8.0), -2.0);
  // 2^-1071 is subnormal, and its cube root 2^-357 is exact because 1071 = 3 × 357.
  EXPECT_EQ(m::cbrt(0x1p-1071), 0x1p-357);  // subnormal input
  EXPECT_EQ(bits(m::cbrt(-0.0)), bits(-0.0));
  EXPECT_EQ(m::cbrt(-kInf), -kInf);
  EXPECT_TRUE(std::isnan(m::cbrt(kNaN)));
}

}  // namespace
