// "utility", "mid-side", "mono-maker" and "stereo-imager": gain, fold and polarity, the mid-side
// round trip, and crossover bands that add back to the input.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::ParamMap;

// Every insert here is prepared at this rate, and the sine helper and component_gain build their
// signals with it, so each measured frequency is in hertz at 48 kHz.
constexpr double kRate = 48000.0;
// A float NaN, used as an input sample in the non-finite input test near the end.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Converts an amplitude ratio to decibels: 0.5 gives about -6.02 dB and 1 gives 0 dB.
double to_db(double x) { return 20.0 * std::log10(x); }

// Builds the kind from its parameters and prepares it at kRate for blocks of up to 256 frames,
// which is the block size that run uses by default.
std::unique_ptr<orvella::Insert> prepared(const std::string& kind, const ParamMap& params = {}) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    insert->prepare(kRate, 256);
    return insert;
}

// Both vectors must be the same length, because run_insert takes the frame count from the first
// channel.
struct Stereo {
    std::vector<float> left, right;
};

// Works on copies of both channels in blocks of `block` frames and returns the processed pair,
// leaving the input untouched.
Stereo run(orvella::Insert& insert, const Stereo& in, std::size_t block = 256) {
    std::vector<std::vector<float>> channels{in.left, in.right};
    orvella::test::run_insert(insert, channels, block);
    return {channels[0], channels[1]};
}

// Puts one sine on both channels, scaled separately per channel: equal amplitudes give pure mid
// content, and opposite signs give pure side.
Stereo sine(double frequency, std::size_t frames, float left_amplitude, float right_amplitude) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = std::sin(2.0 * std::numbers::pi * frequency * double(i) / kRate);
        s.left[i] = float(left_amplitude * v);
        s.right[i] = float(right_amplitude * v);
    }
    return s;
}

// Steady-state gain of the side (left minus right) or the mid (left plus right) signal at one
// frequency, with that signal alone at the input.
double component_gain(orvella::Insert& insert, double frequency, bool side) {
    // 512 frames matches the largest block that measured_gain hands over, and set_frames trims the
    // buffer to each smaller block.
    orvella::AudioBuffer buffer(2, 512);
    // Clears filter state, so one frequency's tail does not leak into the next measurement on the
    // same insert.
    insert.reset();
    // With side set, the right channel gets -block, so the mid is zero. Decoding with 0.5·(L +
    // sign·R) gives the block back when the insert does nothing, which measures as a gain of 1.
    const float sign = side ? -1.0f : 1.0f;
    return orvella::test::measured_gain(
        [&](std::span<float> block) {
            buffer.set_frames(block.size());
            for (std::size_t i = 0; i < block.size(); ++i) {
                buffer.channel_mut(0)[i] = block[i];
                buffer.channel_mut(1)[i] = sign * block[i];
            }
            insert.process(buffer, 0, block.size());
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = 0.5f * (buffer.channel(0)[i] + sign * buffer.channel(1)[i]);
        },
        frequency, kRate);
}

// --- utility ---

TEST(Utility, GainPolarityAndMono) {
    // The two values have opposite signs, so the mono fold (x + y)/2 = 0.125 differs from both
    // channels.
    const float x = 0.5f, y = -0.25f;
    // Converts dB to linear gain: +24 dB is about 15.85 and -6 dB is about 0.501.
    const float plus_24 = std::pow(10.0f, 24.0f / 20.0f), minus_6 = std::pow(10.0f, -6.0f / 20.0f);
    const struct {
        ParamMap params;
        float left, right;
    } cases[] = {
        {{}, x, y},
        {{{"gain", 30}}, x * plus_24, y * plus_24},  // clamped to 24 dB
        {{{"gain", -6}}, x * minus_6, y * minus_6},
        {{{"phaseInvert", 0.99}}, x, y},  // only 1 or more inverts
        {{{"phaseInvert", 1}}, -x, -y},
        {{{"phaseInvert", 5}, {"gain", -6}}, -(x * minus_6), -(y * minus_6)},
        {{{"mono", 1}}, (x + y) * 0.5f, (x + y) * 0.5f},
        {{{"mono", 1}, {"phaseInvert", 1}}, -((x + y) * 0.5f), -((x + y) * 0.5f)},
        {{{"gain", std::numeric_limits<double>::quiet_NaN()}}, x, y},  // counts as 0 dB
    };
    // Each case builds a fresh insert, so the result comes only from the parameters given at build
    // time. One frame is enough because every expected value is a static gain.
    for (const auto& c : cases) {
        auto insert = prepared("utility", c.params);
        // Runs a single frame on each channel.
        const Stereo out = run(*insert, {{x}, {y}});
        EXPECT_FLOAT_EQ(out.left[0], c.left) << testing::PrintToString(c.params);
        EXPECT_FLOAT_EQ(out.right[0], c.right) << testing::PrintToString(c.params);
    }
}

TEST(Utility, KeysChangeItLaterAndMonoNeedsTwoChannels) {
    auto insert = prepared("utility");
    EXPECT_TRUE(insert->set_parameter("mono", 1));
    EXPECT_TRUE(insert->set_parameter("gain", -6));
    // Keys are case-sensitive, and "midGain" belongs to mid-side, so utility refuses both.
    EXPECT_FALSE(insert->set_parameter("Gain", 1));
    EXPECT_FALSE(insert->set_parameter("midGain", 1));

    // With one channel there is nothing to fold, so only the -6 dB gain shows: 0.5 × 0.501.
    orvella::AudioBuffer one(1, 4);
    for (float& s : one.channel_mut(0)) s = 0.5f;
    insert->process(one, 0, 4);
    EXPECT_FLOAT_EQ(one.channel(0)[3], 0.5f * std::pow(10.0f, -6.0f / 20.0f));

    // A third channel is left alone by the fold.
    orvella::AudioBuffer three(3, 1);
    three.channel_mut(0)[0] = 1.0f;
    three.channel_mut(2)[0] = 0.75f;
    insert->process(three, 0, 1);
    // After the fold, the first two channels hold the same value.
    EXPECT_EQ(three.channel(0)[0], three.channel(1)[0]);
    EXPECT_EQ(three.channel(2)[0], 0.75f);
}

// --- mid-side ---

TEST(MidSide, GainsOfOneRoundTripAndSideZeroLeavesTheMid) {
    // Two different programme signals make left and right differ, so the side content is not zero.
    const Stereo in{orvella::test::programme_signal(4800, kRate, 1), orvella::test::programme_signal(4800, kRate, 2)};
    auto unity = prepared("mid-side");
    const Stereo out = run(*unity, in);
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        // The 1e-7 tolerance allows for float rounding through the encode and decode at unit
        // gains.
        ASSERT_NEAR(out.left[i], in.left[i], 1e-7f) << i;
        ASSERT_NEAR(out.right[i], in.right[i], 1e-7f) << i;
    }

    // sideGain 0 leaves only the mid, and midGain 2 doubles it, so each channel is (L + R)/2 × 2,
    // compared exactly.
    auto narrow = prepared("mid-side", {{"sideGain", 0}, {"midGain", 2}});
    const Stereo mid = run(*narrow, in);
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        ASSERT_EQ(mid.left[i], mid.right[i]) << i;
        ASSERT_EQ(mid.left[i], (in.left[i] + in.right[i]) * 0.5f * 2.0f) << i;
    }

    // One channel: the mid gain alone, clamped to 4.
    auto loud = prepared("mid-side", {{"midGain", 9}});
    // midGain 9 is clamped to 4, so 0.1 comes out as 0.4.
    orvella::AudioBuffer one(1, 1);
    one.channel_mut(0)[0] = 0.1f;
    loud->process(one, 0, 1);
    EXPECT_EQ(one.channel(0)[0], 0.1f * 4.0f);
}

TEST(StereoKinds, OnlyUtilityTakesKeysAfterBuilding) {
    for (const char* kind : {"mid-side", "mono-maker", "stereo-imager"}) {
        auto insert = prepared(kind);
        EXPECT_EQ(insert->name(), kind);
        EXPECT_EQ(insert->latency_frames(), 0u);
        // Every key is refused by these three kinds, including the empty string and "gain", which
        // utility accepts.
        for (const char* key : {"midGain", "sideGain", "frequency", "lowCrossover", "lowWidth", "gain", ""}) {
            EXPECT_FALSE(insert->set_parameter(key, 1)) << kind << " " << key;
        }
    }
}

// --- mono-maker and stereo-imager ---

// Mono content is never touched by either, whatever the widths and at the crossovers too; at
// unit widths the imager passes stereo content as well.
TEST(CrossoverKinds, PassWhatTheyShouldNotChangeExactly) {
    const struct {
        const char* kind;
        ParamMap params;
        bool stereo_passes;
    } cases[] = {
        {"mono-maker", {}, false},
        {"mono-maker", {{"frequency", 500}}, false},
        {"stereo-imager", {}, false},
        {"stereo-imager", {{"lowWidth", 1}, {"midWidth", 1}, {"highWidth", 1}}, true},
        {"stereo-imager", {{"lowWidth", 1}, {"midWidth", 1}, {"highWidth", 1}, {"lowCrossover", 40}, {"highCrossover", 60}}, true},
    };
    // 24000 frames is half a second at kRate.
    const std::vector<float> a = orvella::test::programme_signal(24000, kRate, 1);
    const std::vector<float> b = orvella::test::programme_signal(24000, kRate, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << testing::PrintToString(c.params));
        auto insert = prepared(c.kind, c.params);
        // Identical channels are pure mid content, so they must come out bit for bit equal.
        EXPECT_EQ(run(*insert, {a, a}).left, a);
        // The list covers the crossovers in use: 120 for mono-maker, 500 for its override, 250 and
        // 4000 for the imager's defaults, and 60 for the last case.
        for (double frequency : {120.0, 250.0, 500.0, 4000.0, 60.0}) {
            const Stereo mono = sine(frequency, 9600, 0.5f, 0.5f);
            // Reset so each tone starts from a clean state, as it would after the insert is built.
            insert->reset();
            const Stereo out = run(*insert, mono);
            EXPECT_EQ(out.left, mono.left) << frequency << " Hz";
            EXPECT_EQ(out.right, mono.right) << frequency << " Hz";
        }
        // At unit widths in every band, stereo content also passes exactly.
        if (c.stereo_passes) {
            insert->reset();
            const Stereo out = run(*insert, {a, b});
            EXPECT_EQ(out.left, a);
            EXPECT_EQ(out.right, b);
        }
    }
}

// The side signal comes out high-passed at the crossover (12 dB per octave below it, never
// louder than it went in); the mid is untouched everywhere.
TEST(MonoMaker, FoldsTheLowsAndKeepsTheHighsStereo) {
    auto insert = prepared("mono-maker");  // 120 Hz
    const struct {
        double frequency, side_db, tolerance_db;
    } cases[] = {{15, -36.1, 0.3}, {30, -24.1, 0.2}, {60, -12.3, 0.1}, {120, -3.01, 0.05}, {240, -0.26, 0.05},
                 {2000, 0, 0.01}, {10000, 0, 0.01}};
    for (const auto& c : cases) {
        EXPECT_NEAR(to_db(component_gain(*insert, c.frequency, true)), c.side_db, c.tolerance_db) << c.frequency;
        EXPECT_NEAR(component_gain(*insert, c.frequency, false), 1.0, 1e-5) << c.frequency;
    }
    // Sweeps from 20 Hz in steps of ×1.25, rounded to whole hertz so measured_gain's one-second
    // window holds whole cycles.
    for (double f = 20; f < 20000; f *= 1.25) EXPECT_LE(component_gain(*insert, std::round(f), true), 1.0 + 1e-4) << f;
}

TEST(StereoImager, EachBandTakesItsWidth) {
    auto insert = prepared("stereo-imager");  // 250 and 4000 Hz, widths 0.4, 1, 1.4
    // 10 Hz is far below the 250 Hz crossover, so the side takes the low width of 0.4, and 18000
    // Hz takes the high width of 1.4.
    EXPECT_NEAR(component_gain(*insert, 10, true), 0.4, 0.03);
    // Two octaves from either crossover the complementary bands still overlap a little.
    EXPECT_NEAR(component_gain(*insert, 1000, true), 1.0, 0.05);
    EXPECT_NEAR(component_gain(*insert, 18000, true), 1.4, 0.03);
    // The mid stays at unity in every band, including at both crossovers.
    for (double f : {10.0, 250.0, 1000.0, 4000.0, 18000.0}) EXPECT_NEAR(component_gain(*insert, f, false), 1.0, 1e-5) << f;
}

TEST(StereoImager, HighCrossoverStaysAHalfOctaveAboveTheLow) {
    const Stereo in{orvella::test::programme_signal(9600, kRate, 1), orvella::test::programme_signal(9600, kRate, 2)};
    // Builds a fresh imager for each call, so the two outputs being compared share no state.
    auto output = [&](double high) { return run(*prepared("stereo-imager", {{"highCrossover", high}}), in).left; };
    // A high crossover below 1.5 × 250 = 375 is raised to 375, so 300 and 375 give the same
    // output, while 400 lies above that floor and differs.
    EXPECT_EQ(output(300), output(375));  // 1.5 x the default 250
    EXPECT_NE(output(300), output(400));
}

TEST(CrossoverKinds, PassThroughUntilPreparedAndTakeNonFiniteAsSilence) {
    for (const char* kind : {"mono-maker", "stereo-imager"}) {
        // Before prepare, the insert passes the audio through unchanged.
        auto insert = orvella::build_insert(kind, {});
        const Stereo in{{0.5f, -0.5f}, {0.25f, 0.125f}};
        EXPECT_EQ(run(*insert, in).left, in.left) << kind;

        insert->prepare(kRate, 256);
        // NaN and infinity are taken as silence, so the result must match a run with zeros in the
        // same places, started from a reset.
        const Stereo dirty = run(*insert, {{kNaN, 0.5f}, {0.25f, std::numeric_limits<float>::infinity()}});
        insert->reset();
        const Stereo clean = run(*insert, {{0.0f, 0.5f}, {0.25f, 0.0f}});
        EXPECT_EQ(dirty.left, clean.left) << kind;
        EXPECT_EQ(dirty.right, clean.right) << kind;
    }
}

}  // namespace
