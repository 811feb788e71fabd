// Console channel and console bus kernels: the fader glide, the low-pass limit below 40.8 kHz,
// small-signal gain and the saturation ceilings.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "console.h"
#include "kernel_rig.h"
#include "test_signal.h"

namespace orvella::airwindows {
namespace {

using kernels::Console7Buss;
using kernels::Console7Channel;

constexpr double kSqrtGolden = 1.272019649514069;

TEST(ConsoleChannel, FreshKernelStartsAtTheFaderWithoutAFade) {
    test::Rig<Console7Channel> rig(kConsoleChannel);
    rig.run_mono(std::vector<float>(1, 0.1f));
    // One sample after the first block start the glide has not moved: it began on its target.
    EXPECT_NEAR(rig.kernel().gain().chase, double(0.772f) * kSqrtGolden, 1e-15);
    EXPECT_EQ(rig.kernel().gain().target, double(0.772f) * kSqrtGolden);
}

TEST(ConsoleChannel, FaderChangeGlidesAndSettlesOnTheNewTarget) {
    test::Rig<Console7Channel> rig(kConsoleChannel);
    rig.run_mono(test::noise(256, 0.1f));
    rig.set("fader", 0.25);
    rig.run_mono(test::noise(130, 0.1f));
    const double target = double(0.25f) * kSqrtGolden;
    const double mid = rig.kernel().gain().chase;
    EXPECT_GT(mid, target);
    EXPECT_LT(mid, double(0.772f) * kSqrtGolden);
    rig.run_mono(test::noise(48000, 0.1f));
    EXPECT_NEAR(rig.kernel().gain().chase, target, 1e-12);
}

// With the fader at 0 the glide heads for 0 but, dividing by 65 and multiplying by 64 each
// sample, it settles on a small subnormal instead of reaching exactly 0. The divide step then
// keeps running on that subnormal; the output is silence plus dither either way.
TEST(ConsoleChannel, FaderZeroSettlesOnASubnormalGainAndOutputsOnlyDither) {
    test::Rig<Console7Channel> rig(kConsoleChannel);
    rig.set("fader", 0.0);
    rig.run_mono(test::noise(128, 0.5f));  // starts at 0 at once: the first block sets it directly
    EXPECT_EQ(rig.kernel().gain().chase, 0.0);

    test::Rig<Console7Channel> gliding(kConsoleChannel);
    gliding.run_mono(test::noise(128, 0.5f));
    gliding.set("fader", 0.0);
    const auto out = gliding.run_mono(test::noise(96000, 0.5f));
    const double chase = gliding.kernel().gain().chase;
    EXPECT_GT(chase, 0.0);
    EXPECT_EQ(std::fpclassify(chase), FP_SUBNORMAL);
    // Dither on a zero result is at most about 5.4e-8.
    EXPECT_LT(test::peak(std::vector<float>(out.end() - 1000, out.end())), 6e-8);
}

TEST(ConsoleChannel, SmallSignalDcIsScaledByTheGainSquared) {
    // sin(x|x|)/|x| * 0.8 + sin(x) * 0.2 is x for small x, so the cube of the gain going in and
    // the division coming out leave the square; the low-pass passes DC at unity.
    test::Rig<Console7Channel> rig(kConsoleChannel);
    const double g = double(0.772f) * kSqrtGolden;
    EXPECT_NEAR(rig.settle(0.001f, 4096), 0.001 * g * g, 1e-9);
}

TEST(ConsoleChannel, LowpassFrequencyIsLimitedBelowNyquistButStoredAsAsked) {
    for (const double rate : {32000.0, 44100.0, 8000.0}) {
        test::Rig<Console7Channel> rig(kConsoleChannel, rate);
        const auto out = rig.run_mono(test::noise(8192, 1.0f));
        const auto& lp = rig.kernel().lowpass();
        EXPECT_EQ(lp.frequency, 20000.0 / rate) << rate;
        const double used = std::min(20000.0 / rate, 0.49);
        const auto expected = kernels::design_lowpass(used, 1.618033988749895);
        EXPECT_EQ(lp.c.a0, expected.a0) << rate;
        EXPECT_EQ(lp.c.b2, expected.b2) << rate;
        EXPECT_EQ(rig.blowups(), 0) << rate;
        EXPECT_LT(test::peak(out), 4.0) << rate;
    }
}

TEST(ConsoleBus, MasterOneStillAppliesItsGainTwice) {
    // Target 1.03: sqrt(1.03) before and after the arcsine stage, which is x for small x.
    test::Rig<Console7Buss> rig(kConsoleBus);
    EXPECT_NEAR(rig.settle(0.001f, 4096), 0.001 * 1.03, 1e-9);
    EXPECT_NEAR(rig.kernel().gain().chase, 1.03, 1e-13);
}

TEST(ConsoleBus, LoudInputIsBoundedByTheArcsineCeiling) {
    // The clamp to -1..1 ahead of the arcsine caps each stage at pi/2; the second low-pass may
    // ring above that a little, and the gain is applied once more after it.
    test::Rig<Console7Buss> rig(kConsoleBus);
    const auto out = rig.run_mono(test::noise(48000, 4.0f));
    EXPECT_EQ(rig.blowups(), 0);
    EXPECT_GT(test::peak(out), 1.0);
    EXPECT_LT(test::peak(out), 1.5707963267948966 * 1.03 * 1.6);
}

TEST(Console, SilenceGivesDitherLevelOutput) {
    test::Rig<Console7Channel> channel(kConsoleChannel);
    test::Rig<Console7Buss> bus(kConsoleBus);
    for (const auto& out : {channel.run_mono(std::vector<float>(4096, 0.0f)), bus.run_mono(std::vector<float>(4096, 0.0f))}) {
        EXPECT_GT(test::peak(out), 0.0);
        EXPECT_LT(test::peak(out), 2e-7);  // quiet-input substitution (up to 5e-8) plus dither
    }
}

}  // namespace
}  // namespace orvella::airwindows
