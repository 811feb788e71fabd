// Air band, vintage filter and tone stack kernels: unity settings, gain factors, the pole
// rotation, parameter glides and settled DC values.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "filter_tone.h"
#include "kernel_rig.h"
#include "orvella/airwindows/kernel_scheme.h"
#include "test_signal.h"

namespace orvella::airwindows {
namespace {

using kernels::Air3;
using kernels::Baxandall2;
using kernels::Capacitor2;

// With both controls centred, the air and ground factors are exactly 1 and the output matches the
// input within dither; the extra 1e-15 covers samples so close to zero that the relative tolerance
// vanishes. The adaptive air gain still moves, staying above zero and at or below its cap at 48
// kHz.
TEST(AirBand, CentredControlsPassTheInputWhileTheAirGainStillAdapts) {
    test::Rig<Air3> rig(kAirBand);
    const auto in = test::noise(4096, 0.8f);
    const auto out = rig.run_mono(in);
    EXPECT_EQ(rig.kernel().air_factor(), 1.0);
    EXPECT_EQ(rig.kernel().ground_factor(), 1.0);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], test::dither_tolerance(in[i]) + 1e-15) << i;
    EXPECT_GT(rig.kernel().channel(0).air_gain, 0.0);
    EXPECT_LE(rig.kernel().channel(0).air_gain, 0.3 * std::sqrt(scheme::rate_scale(48000.0)));
}

TEST(AirBand, FullAirRaisesItsFactorByTheRate) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        test::Rig<Air3> rig(kAirBand, rate);
        rig.set("air", 1.0);
        // A single silent sample is enough to start a control block, so begin has computed the
        // factor before it is read.
        rig.run_mono(std::vector<float>(1, 0.0f));
        const double s = scheme::rate_scale(rate);
        EXPECT_NEAR(rig.kernel().air_factor(), std::pow(2.0, 3.0 + std::sqrt(s)), 1e-12) << rate;
    }
    test::Rig<Air3> rig(kAirBand, 48000.0);
    rig.set("air", 1.0);
    rig.run_mono(std::vector<float>(1, 0.0f));
    // Together with the loop, this pins 3 + sqrt(s) near log2(16.5), about 4.04, at 48 kHz.
    EXPECT_NEAR(rig.kernel().air_factor(), 16.5, 0.05);
}

TEST(AirBand, BothControlsAtZeroSilence) {
    test::Rig<Air3> rig(kAirBand);
    rig.set("air", 0.0);
    rig.set("ground", 0.0);
    EXPECT_LT(test::peak(rig.run_mono(test::noise(4096, 1.0f))), 6e-8);  // dither on zero only
}

TEST(VintageFilter, DefaultsGlideOpenAndSettleDcOnTheTrim) {
    test::Rig<Capacitor2> rig(kVintageFilter);
    const float settled = rig.settle(0.35f, 4096);
    // The defaults glide both filters fully open, so DC passes scaled only by the trim: 1.5 /
    // cbrt(7) is about 0.784, and 0.35 times that is about 0.274.
    EXPECT_NEAR(rig.kernel().trim(), 1.5 / std::cbrt(7.0), 1e-15);
    EXPECT_NEAR(rig.kernel().lowpass_base(), 1.0, 1e-15);
    EXPECT_EQ(rig.kernel().highpass_base(), 0.0);
    EXPECT_NEAR(settled, 0.35 * 1.5 / std::cbrt(7.0), 1e-7);
}

TEST(VintageFilter, PoleRotationCountsFromOne) {
    test::Rig<Capacitor2> rig(kVintageFilter);
    // The counter reads 1 after the first sample and wraps from 5 to 0, a cycle of six positions.
    const int expected[] = {1, 2, 3, 4, 5, 0, 1, 2};
    for (const int counter : expected) {
        rig.run_mono(std::vector<float>(1, 0.1f));
        EXPECT_EQ(rig.kernel().counter(), counter);
    }
}

// Each 128-sample run covers one control block. The speed stays 300 while the lowpass target is
// unchanged and drops to 150 after a step of 1, so the value shrinks as the distance to the target
// grows.
TEST(VintageFilter, LargerChangesAreFollowedFaster) {
    test::Rig<Capacitor2> rig(kVintageFilter);
    rig.run_mono(std::vector<float>(128, 0.1f));
    EXPECT_NEAR(rig.kernel().lowpass_speed(), 300.0 / 1000.0, 1e-15);  // from the initial 1000
    rig.run_mono(std::vector<float>(128, 0.1f));
    EXPECT_EQ(rig.kernel().lowpass_speed(), 300.0);  // unchanged
    rig.set("lowpass", 0.0);
    rig.run_mono(std::vector<float>(128, 0.1f));
    EXPECT_EQ(rig.kernel().lowpass_speed(), 150.0);  // moved by 1
}

TEST(VintageFilter, DryMixReturnsTheInput) {
    test::Rig<Capacitor2> rig(kVintageFilter);
    rig.set("mix", 0.0);
    rig.set("lowpass", 0.2);
    const auto in = test::noise(4096, 0.8f);
    const auto out = rig.run_mono(in);
    EXPECT_LT(rig.kernel().wet(), 1e-60);  // fast first glide from the initial 1000 target
    // The first 256 samples are skipped while the wet amount glides down. From there on, the
    // output must equal the input within dither.
    for (std::size_t i = 256; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], test::dither_tolerance(in[i])) << i;
}

TEST(ToneStack, CentredKnobsHaveUnityGains) {
    test::Rig<Baxandall2> rig(kToneStack);
    // With centred knobs both gains come out exactly 1, not merely close.
    rig.run_mono(std::vector<float>(1, 0.0f));
    EXPECT_EQ(rig.kernel().treble_gain(), 1.0);
    EXPECT_EQ(rig.kernel().bass_gain(), 1.0);
}

TEST(ToneStack, FullTrebleAt44100IsLimitedTo045) {
    test::Rig<Baxandall2> rig(kToneStack, 44100.0);
    rig.set("treble", 1.0);
    rig.run_mono(std::vector<float>(1, 0.0f));
    // By the gain formula used below, a knob of 1 gives 10^(24/20), about 15.85, a boost of 24 dB.
    // At 44.1 kHz the treble filter frequency stops at 0.45.
    EXPECT_NEAR(rig.kernel().treble_gain(), 15.848931924611133, 1e-12);
    EXPECT_EQ(rig.kernel().treble_filter().frequency, 0.45);
    EXPECT_EQ(rig.kernel().treble_filter().resonance, 0.4);
    EXPECT_EQ(rig.kernel().bass_filter().resonance, 0.2);
}

TEST(ToneStack, DcSettlesOnTheBassGain) {
    // Both low-passes pass DC at unity, so the treble branch (x - t) vanishes and the bass
    // branch carries x times its gain.
    for (const double bass : {0.0, 0.25, 0.5, 1.0}) {
        // Treble at 0 and at 1 must give the same DC, since the treble branch cancels at DC.
        for (const double treble : {0.0, 1.0}) {
            test::Rig<Baxandall2> rig(kToneStack);
            rig.set("bass", bass);
            rig.set("treble", treble);
            // The knob goes through float because the processor stores parameters as 32-bit
            // floats. Bass 0.25 gives -12 dB, a gain near 0.251, so 0.05 settles near 0.01256; the
            // tolerance scales with the gain.
            const double gain = std::pow(10.0, (double(float(bass)) * 48.0 - 24.0) / 20.0);
            EXPECT_NEAR(rig.settle(0.05f, 8192), 0.05 * gain, 1e-6 * gain) << bass << " " << treble;
        }
    }
}

}  // namespace
}  // namespace orvella::airwindows
