// The steps every kernel shares: input guard, quiet-input substitution, dither, output guard.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orvella/airwindows/kernel_scheme.h"

namespace orvella::airwindows::scheme {
namespace {

constexpr float kFloatMin = std::numeric_limits<float>::min();
// The smallest normal and the smallest subnormal 32-bit float.
constexpr float kDenorm = std::numeric_limits<float>::denorm_min();

TEST(KernelScheme, InputGuardZeroesNonFiniteAndSubnormalSamples) {
    const std::uint32_t word = 7;
    // The quiet substitute is the dither word times 1.18e-17, so it differs with each channel's
    // seed.
    const double quiet = 7.0 * 1.18e-17;
    EXPECT_EQ(guard_input(std::numeric_limits<float>::quiet_NaN(), word), quiet);
    EXPECT_EQ(guard_input(std::numeric_limits<float>::infinity(), word), quiet);
    EXPECT_EQ(guard_input(-std::numeric_limits<float>::infinity(), word), quiet);
    EXPECT_EQ(guard_input(kDenorm, word), quiet);
    EXPECT_EQ(guard_input(-kFloatMin / 2, word), quiet);
    // Exact zero is replaced too, here with the left seed.
    EXPECT_EQ(guard_input(0.0f, kDitherSeedLeft), double(kDitherSeedLeft) * 1.18e-17);
    // Below 1.18e-23 is quiet; at and above it the sample passes widened.
    EXPECT_EQ(guard_input(1e-24f, word), quiet);
    EXPECT_EQ(guard_input(-1e-24f, word), quiet);
    // 1.2e-23 is just above the cutoff and passes as its own widened value.
    EXPECT_EQ(guard_input(1.2e-23f, word), double(1.2e-23f));
    EXPECT_EQ(guard_input(-0.25f, word), -0.25);
    EXPECT_EQ(guard_input(kFloatMin * 1e17f, word), double(kFloatMin * 1e17f));
}

TEST(KernelScheme, FloatExponentFollowsFrexpOfTheRoundedValue) {
    for (double y : {1.0, 0.5, 0.75, -3.0, 1e-30, -1e30, 3.4e38, 1e-40, -1e-44, 1.4e-45, 0.99999999999}) {
        int expected = 0;
        // The expected exponent comes from frexp applied after rounding to float, so
        // float_exponent must round first as well.
        std::frexp(float(y), &expected);
        EXPECT_EQ(float_exponent(y), expected) << y;
    }
    EXPECT_EQ(float_exponent(0.99999999999), 1);  // rounds up to 1.0f first
    EXPECT_EQ(float_exponent(0.0), 0);
    EXPECT_EQ(float_exponent(-0.0), 0);
    EXPECT_EQ(float_exponent(1e300), 0);  // infinite as a 32-bit float
    EXPECT_EQ(float_exponent(std::numeric_limits<double>::quiet_NaN()), 0);
    // The smallest subnormal is 2^-149, which frexp writes as 0.5 times 2^-148.
    EXPECT_EQ(float_exponent(double(kDenorm)), -148);
}

TEST(KernelScheme, DitherAdvancesXorshiftAndScalesToTheExponent) {
    std::uint32_t word = kDitherSeedLeft;
    std::uint32_t expected_word = kDitherSeedLeft;
    // One xorshift step with shifts 13, 17 and 5, which dither must apply to the word in place.
    expected_word ^= expected_word << 13;
    expected_word ^= expected_word >> 17;
    expected_word ^= expected_word << 5;
    const double y = 0.3;  // exponent -1
    const double out = dither(y, word);
    EXPECT_EQ(word, expected_word);
    // The word is centred by subtracting 2^31 - 1 and then scaled; for 0.3, whose exponent is -1,
    // the scale is 2^61. The largest change is about 2.1e9 * 5.5e-36 * 2.3e18, near 2.7e-8, which
    // is why it stays under 1e-7.
    EXPECT_EQ(out, y + ((double(expected_word) - 2147483647.0) * 5.5e-36) * std::ldexp(1.0, 61));
    EXPECT_NE(out, y);
    EXPECT_LT(std::abs(out - y), 1e-7);

    std::uint32_t a = 1, b = 1;
    // Equal words give equal dither, so runs repeat bit for bit.
    EXPECT_EQ(dither(0.0, a), dither(0.0, b));
    EXPECT_EQ(exact_power_of_two(-86), std::ldexp(1.0, -86));
    EXPECT_EQ(exact_power_of_two(190), std::ldexp(1.0, 190));
}

TEST(KernelScheme, OutputGuardSilencesBothChannelsOnBlowUp) {
    float l = 1, r = 1;
    // -9999 is inside the limit, and both values are written unchanged.
    EXPECT_FALSE(write_outputs(0.5, -9999.0, l, r));
    EXPECT_EQ(l, 0.5f);
    EXPECT_EQ(r, -9999.0f);
    for (double bad : {10000.0, -10000.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        l = r = 1;
        EXPECT_TRUE(write_outputs(0.25, bad, l, r)) << bad;
        // Whichever channel is bad, both come out as positive zero and the call reports the
        // blow-up.
        EXPECT_TRUE(l == 0.0f && !std::signbit(l) && r == 0.0f && !std::signbit(r)) << bad;
        l = r = 1;
        EXPECT_TRUE(write_outputs(bad, 0.25, l, r)) << bad;
        EXPECT_TRUE(l == 0.0f && r == 0.0f) << bad;
    }
    // 9999.9999 rounds to 10000 as a 32-bit float.
    EXPECT_TRUE(write_outputs(9999.9999, 0.0, l, r));
    // Subnormal results do not trip the guard; they are written as zero with their sign kept.
    EXPECT_FALSE(write_outputs(-1e-40, 1e-40, l, r));
    EXPECT_TRUE(l == 0.0f && std::signbit(l));
    EXPECT_TRUE(r == 0.0f && !std::signbit(r));
}

}  // namespace
}  // namespace orvella::airwindows::scheme
