// Punch compressor, safety clipper and transformer kernels: transparent defaults, settled
// compressor and gate levels, the clipper's exact one-sample delay and clip softening, and the
// transformer's slew limit.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernel_rig.h"
#include "orvella/factory.h"
#include "punch_clip_transformer.h"
#include "test_signal.h"

namespace orvella::airwindows {
namespace {

using kernels::ClipOnly2;
using kernels::Interstage;
using kernels::Pop3;

constexpr double kHalfPi = 1.5707963267948966;

TEST(PunchComp, DefaultsPassEverythingBelowFullScale) {
    test::Rig<Pop3> rig(kPunchComp);
    const auto in = test::noise(8192, 0.99f);
    const auto out = rig.run_mono(in);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], test::dither_tolerance(in[i])) << i;
    // Gate threshold 0: any sample holds the gate at its sustain, far above pi/2.
    EXPECT_NEAR(rig.kernel().gate_sustain(), kHalfPi * 1.5 * 1.5 * 1.5 * 1.5, 1e-12);
    EXPECT_EQ(rig.kernel().gate_level(), rig.kernel().gate_sustain());
}

TEST(PunchComp, SilenceKeepsTheDefaultGateOpen) {
    // The quiet-input substitution keeps |x| above a gate threshold of 0.
    test::Rig<Pop3> rig(kPunchComp);
    rig.run_mono(std::vector<float>(48000, 0.0f));
    EXPECT_EQ(rig.kernel().gate_level(), rig.kernel().gate_sustain());
}

TEST(PunchComp, CompressorSettlesOnItsThresholdAtFullRatio) {
    // Above the threshold the level settles on threshold / |x|; the ratio blends it with unity.
    const struct {
        double ratio_knob;
        double expected;
    } cases[] = {{1.0, 0.0625}, {0.5, 0.5 * (0.125 * 0.75 + 0.25)}};
    for (const auto& c : cases) {
        test::Rig<Pop3> rig(kPunchComp);
        rig.set("compThreshold", 0.5);  // 0.5^4 = 0.0625
        rig.set("compRatio", c.ratio_knob);
        EXPECT_NEAR(rig.settle(0.5f, 48000), c.expected, 1e-6) << c.ratio_knob;
        EXPECT_NEAR(rig.kernel().compressor_level(0), 0.125, 1e-9);
        EXPECT_NEAR(rig.kernel().compressor_level(1), 0.125, 1e-9);
    }
}

TEST(PunchComp, ClosedGateSettlesOnOneLessItsRatio) {
    // A signal below the gate threshold lets the gate level decay to 0, so the gain tends to
    // sin(0) * ratio + (1 - ratio).
    const struct {
        double ratio_knob;
        double floor;
    } cases[] = {{1.0, 0.0}, {0.5, 0.25}};
    for (const auto& c : cases) {
        test::Rig<Pop3> rig(kPunchComp);
        rig.set("gateThreshold", 0.5);  // 0.0625
        rig.set("gateRatio", c.ratio_knob);
        rig.set("gateRelease", 0.0);    // fastest release
        EXPECT_NEAR(rig.settle(0.01f, 48000), 0.01 * c.floor, 1e-6) << c.ratio_knob;
        EXPECT_LT(rig.kernel().gate_level(), 1e-6);
    }
}

std::vector<float> clip(const std::vector<float>& in, double rate = 48000.0) {
    test::Rig<ClipOnly2> rig(kSafetyClipper, rate);
    auto out = rig.run_mono(in);
    EXPECT_EQ(rig.blowups(), 0);
    return out;
}

TEST(SafetyClipper, DelaysUnclippedAudioByExactlyOneSampleAtEveryRate) {
    const auto in = test::noise(4096, 0.95f);
    for (const double rate : {8000.0, 44100.0, 96000.0, 192000.0, 768000.0, 1536000.0}) {
        const auto out = clip(in, rate);
        EXPECT_EQ(out[0], 0.0f) << rate;
        for (std::size_t i = 1; i < in.size(); ++i) ASSERT_EQ(out[i], in[i - 1]) << rate << " at " << i;
    }
}

TEST(SafetyClipper, SpacingFollowsTheRateUpToSixteen) {
    const struct {
        double rate;
        std::size_t spacing;
    } cases[] = {{8000.0, 1}, {44100.0, 1}, {96000.0, 2}, {192000.0, 4}, {768000.0, 16}, {1536000.0, 16}};
    for (const auto& c : cases) {
        test::Rig<ClipOnly2> rig(kSafetyClipper, c.rate);
        rig.run_mono(std::vector<float>(1, 0.0f));
        EXPECT_EQ(rig.kernel().spacing(), c.spacing) << c.rate;
    }
}

TEST(SafetyClipper, SoftensTheSamplesAroundAClip) {
    const float last = 0.3f;
    const auto out = clip({last, 1.2f, 0.9f, 0.0f, -0.3f, -1.2f, -0.9f, 0.0f});
    // The clipped sample enters as a blend of the one before, rounded to 32 bits; the next
    // sample blends it once more on its way out.
    const float entered = float(double(last) * 0.2609148 + 0.7058208);
    const float released = float(double(entered) * 0.7390851 + 0.2491717);
    const float negative_entered = float(double(-last) * 0.2609148 - 0.7058208);
    const float negative_released = float(double(negative_entered) * 0.7390851 - 0.2491717);
    const std::vector<float> expected = {0.0f, last, released, 0.9f, 0.0f, -last, negative_released, -0.9f};
    EXPECT_EQ(out, expected);
}

TEST(SafetyClipper, NonFiniteInputAndSilenceGiveExactZeros) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto out = clip({nan, inf, -inf, 0.0f, 1e-40f, 0.0f});
    for (float s : out) EXPECT_EQ(s, 0.0f);
    const auto silence = clip(std::vector<float>(1000, 0.0f));
    for (float s : silence) ASSERT_EQ(s, 0.0f);
}

TEST(SafetyClipper, ReportsNoLatency) {
    // The one-sample delay is part of its sound and deliberately not reported.
    auto insert = build_insert("safety-clipper", {});
    ASSERT_NE(insert, nullptr);
    insert->prepare(48000.0, 256);
    EXPECT_EQ(insert->latency_frames(), 0u);
}

TEST(Transformer, DcSettlesWhereTheSlewLimitAllows) {
    // Unlimited, y = x - p1 with p1 = (y + x) / 2 gives y = x / 3; once x - p1 passes the
    // limit L the output is held at p1 - L, which settles on x - 2L.
    constexpr double kLimit = Interstage::kSlewLimit;
    const struct {
        float dc;
        double expected;
    } cases[] = {{0.3f, 0.1}, {-0.6f, -0.2}, {1.5f, 1.5 - 2 * kLimit}, {-2.0f, -2.0 + 2 * kLimit}};
    for (const auto& c : cases) {
        test::Rig<Interstage> rig(kTransformer);
        EXPECT_NEAR(rig.settle(c.dc, 48000 * 2), c.expected, 1e-6) << c.dc;
    }
}

TEST(Transformer, FirstStageIsCappedAtLowRates) {
    const struct {
        double rate, amount;
    } cases[] = {{44100.0, 0.381966011250105}, {8000.0, 1.9}, {16000.0, 0.381966011250105 / (16000.0 * 2.2675736961451248e-05)}};
    for (const auto& c : cases) {
        test::Rig<Interstage> rig(kTransformer, c.rate);
        rig.run_mono(std::vector<float>(1, 0.0f));
        EXPECT_EQ(rig.kernel().first_amount(), c.amount) << c.rate;
    }
}

}  // namespace
}  // namespace orvella::airwindows
