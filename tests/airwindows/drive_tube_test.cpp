// Density, clean drive, tube and mixer drive kernels: identity settings, ceilings, the
// high-rate averaging of the tube, DC blocking, and the density high-pass at low rates.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "drive_tube.h"
#include "kernel_rig.h"
#include "orvella/airwindows/kernel_scheme.h"
#include "test_signal.h"

namespace orvella::airwindows {
namespace {

using kernels::Density;
using kernels::Mackity;
using kernels::PurestDrive;
using kernels::Tube2;

// Output equals input up to dither (and, where noted, a tiny residual of the algorithm).
void expect_passes_through(const std::vector<float>& in, const std::vector<float>& out, const char* what) {
    ASSERT_EQ(in.size(), out.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_NEAR(out[i], in[i], test::dither_tolerance(in[i])) << what << " at " << i;
    }
}

TEST(Thicken, DefaultsAreAlmostTransparent) {
    test::Rig<Density> rig(kThicken);
    const auto in = test::noise(4096, 0.7f);
    const auto out = rig.run_mono(in);
    // The 32-bit default 0.2 makes d = 1.49e-8 rather than 0: no sine passes and a blend that
    // small, with the sine branch.
    const double d = double(0.2f) * 5.0 - 1.0;
    EXPECT_EQ(d, 1.4901161193847656e-08);
    EXPECT_EQ(rig.kernel().density(), d * d);
    EXPECT_EQ(rig.kernel().blend(), d);
    EXPECT_EQ(rig.kernel().highpass_amount(), 0.0);
    expect_passes_through(in, out, "thicken defaults");
}

TEST(Thicken, FullDensityStaysWithinTheSineCeiling) {
    test::Rig<Density> rig(kThicken);
    rig.set("density", 1.0);
    const auto out = rig.run_mono(test::noise(8192, 3.0f));
    EXPECT_EQ(rig.kernel().density(), 16.0);
    EXPECT_EQ(rig.kernel().blend(), 1.0);  // 4 reduced to 1 by the first sample
    EXPECT_GT(test::peak(out), 0.999);
    EXPECT_LE(test::peak(out), 1.0 + 2.5e-7);
}

// Below about 23.2 kHz the high-pass amount highpass^3 / rate-scale would pass 2 and the
// alternating one-pole would grow without bound; it is held at 1.9, the cap the transformer
// and the reverb use for their one-poles, and is unchanged at 44.1 kHz and above.
TEST(Thicken, HighpassStaysStableAtLowRates) {
    for (const double rate : {8000.0, 16000.0}) {
        test::Rig<Density> rig(kThicken, rate);
        rig.set("highpass", 1.0);
        const auto out = rig.run_mono(test::noise(std::size_t(rate) * 2, 1.0f));
        EXPECT_EQ(rig.kernel().highpass_amount(), Density::kMaxHighpassAmount) << rate;
        EXPECT_EQ(rig.blowups(), 0) << rate;
        EXPECT_LT(test::peak(out), 20.0) << rate;
        // Still a high-pass: DC dies away.
        EXPECT_LT(std::fabs(rig.settle(0.5f, std::size_t(rate))), 1e-6) << rate;
    }
}

TEST(Thicken, HighpassAmountIsUnchangedAtUsualRates) {
    const struct {
        double rate;
        float highpass;
    } cases[] = {{44100.0, 1.0f}, {48000.0, 1.0f}, {96000.0, 0.8f}, {44100.0, 0.3f}, {22050.0, 0.5f}};
    for (const auto& c : cases) {
        test::Rig<Density> rig(kThicken, c.rate);
        rig.set("highpass", c.highpass);
        rig.run_mono(std::vector<float>(1, 0.0f));
        const double h = c.highpass;
        EXPECT_EQ(rig.kernel().highpass_amount(), h * h * h / scheme::rate_scale(c.rate)) << c.rate;
    }
    test::Rig<Density> low(kThicken, 22050.0);
    low.set("highpass", 1.0);
    low.run_mono(std::vector<float>(1, 0.0f));
    EXPECT_EQ(low.kernel().highpass_amount(), 1.9);  // would be 2.0
}

TEST(CleanDrive, DriveZeroPassesTheInput) {
    test::Rig<PurestDrive> rig(kCleanDrive);
    const auto in = test::noise(4096, 0.9f);
    expect_passes_through(in, rig.run_mono(in), "drive 0");
}

TEST(CleanDrive, FullDriveOnDcSettlesOnTheSineBlend) {
    // With the previous sine equal to this one, apply = sin(x): y = sin(x)^2 + (1 - sin(x)) x.
    test::Rig<PurestDrive> rig(kCleanDrive);
    rig.set("drive", 1.0);
    const double s = std::sin(0.5);
    EXPECT_NEAR(rig.settle(0.5f, 16), s * s + (1.0 - s) * 0.5, 1e-7);
}

TEST(TubeWarmth, PowerFactorRunsFromOneToTen) {
    for (const auto& [tube, factor] : {std::pair{1.0, 1}, std::pair{0.0, 10}, std::pair{0.5, 5}}) {
        test::Rig<Tube2> rig(kTubeWarmth);
        rig.set("tube", tube);
        rig.run_mono(std::vector<float>(1, 0.0f));
        EXPECT_EQ(rig.kernel().power_factor(), factor) << tube;
    }
}

TEST(TubeWarmth, OutputNeverPassesFullScale) {
    for (const double tube : {0.0, 0.5, 1.0}) {
        test::Rig<Tube2> rig(kTubeWarmth);
        rig.set("input", 1.0);
        rig.set("tube", tube);
        const auto out = rig.run_mono(test::noise(16384, 4.0f));
        EXPECT_GT(test::peak(out), 0.9999) << tube;  // 0.52 maps onto full scale
        EXPECT_LE(test::peak(out), 1.0 + 2.5e-7) << tube;
    }
}

TEST(TubeWarmth, AveragesSamplePairsOnlyAboveTwiceTheBaseRate) {
    // An alternating +-0.5 signal cancels in the input average at 96 kHz (rate scale 2.18)
    // and passes at 48 kHz (1.09).
    std::vector<float> nyquist(4096);
    for (std::size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = (i % 2 == 0) ? 0.5f : -0.5f;
    test::Rig<Tube2> high(kTubeWarmth, 96000.0);
    test::Rig<Tube2> base(kTubeWarmth, 48000.0);
    const auto averaged = high.run_mono(nyquist);
    const auto passed = base.run_mono(nyquist);
    EXPECT_LT(test::peak(std::vector<float>(averaged.begin() + 4, averaged.end())), 1e-6);
    EXPECT_GT(test::peak(passed), 0.3);
}

TEST(MixerDrive, DefaultTrimIsNotQuiteOne) {
    test::Rig<Mackity> rig(kMixerDrive);
    rig.run_mono(std::vector<float>(1, 0.0f));
    EXPECT_EQ(rig.kernel().input_trim(), 1.0000000298023226);
}

TEST(MixerDrive, BlocksDc) {
    test::Rig<Mackity> rig(kMixerDrive);
    EXPECT_LT(std::fabs(rig.settle(0.3f, 48000 * 4)), 1e-4);
}

}  // namespace
}  // namespace orvella::airwindows
