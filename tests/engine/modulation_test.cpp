// "chorus", "flanger", "vibrato", "tremolo" and "auto-pan": the modulated delay's swing and its
// shortest feedback read, LFO shapes, identities at zero depth, behaviour before prepare, and
// each kind's keys.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "key_table.h"
#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::AudioBuffer;
using orvella::ParamMap;
using Channels = std::vector<std::vector<float>>;

constexpr double kRate = 48000.0;
constexpr float kHalfPi = 1.5707964f;

std::unique_ptr<orvella::Insert> prepared(const std::string& kind, const ParamMap& params = {}) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    insert->prepare(kRate, 512);
    return insert;
}

Channels programme(std::size_t channels, std::size_t frames = 24000) {
    Channels out;
    for (std::size_t c = 0; c < channels; ++c) out.push_back(orvella::test::programme_signal(frames, kRate, c + 1));
    return out;
}

Channels run(orvella::Insert& insert, Channels channels) {
    orvella::test::run_insert(insert, channels, 512);
    return channels;
}

// Vibrato reads a ramp back: with linear interpolation the output is the ramp delayed by exactly
// the current delay, so the delay can be read off every frame.
TEST(Vibrato, SwingsBetween3And7MillisecondsWithNoDrySignal) {
    auto vibrato = prepared("vibrato");
    std::vector<float> ramp(48000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i);
    const Channels out = run(*vibrato, {ramp});
    double lowest = 1e9, highest = 0.0;
    for (std::size_t i = 400; i < ramp.size(); ++i) {
        const double delay = double(i) - double(out[0][i]);
        const float v = float(std::sin(2.0 * std::numbers::pi * 5.0 * double(i) / kRate));
        const double expected = double(v * 0.002f + 0.005f) * kRate;
        ASSERT_NEAR(delay, expected, 0.02) << "frame " << i;
        lowest = std::min(lowest, delay);
        highest = std::max(highest, delay);
    }
    EXPECT_NEAR(lowest, 144.0, 0.05);
    EXPECT_NEAR(highest, 336.0, 0.05);
}

TEST(ModulatedDelay, WithFeedbackNoReadIsCloserThan128Samples) {
    for (const char* kind : {"chorus", "flanger"}) {
        auto insert = prepared(kind, {{"delay", 0}, {"depth", 0}, {"feedback", 0.5}, {"mix", 1}});
        Channels channels(2, std::vector<float>(600, 0.0f));
        channels[0][0] = channels[1][0] = 1.0f;
        const Channels out = run(*insert, channels);
        for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(out[0][i], 0.0f) << kind << " frame " << i;
        EXPECT_EQ(out[0][128], 1.0f) << kind;
        EXPECT_EQ(out[0][256], 0.5f) << kind;
    }
}

TEST(ModulatedDelay, WithoutFeedbackADelayOfZeroIsTheInputThroughTheWetPath) {
    auto insert = prepared("chorus", {{"delay", 0}, {"depth", 0}, {"mix", 1}});
    const Channels in = programme(2);
    EXPECT_EQ(run(*insert, in), in);
}

// A mono block still moves the second line (with silence), so the right channel of later stereo
// blocks comes out as if the mono block had been stereo with a silent right side.
TEST(ModulatedDelay, MonoBlocksKeepTheSecondLineInStep) {
    auto after_mono = prepared("chorus");
    auto after_stereo = prepared("chorus");
    const std::vector<float> first = orvella::test::programme_signal(3000, kRate, 1);
    run(*after_mono, {first});
    run(*after_stereo, {first, std::vector<float>(first.size(), 0.0f)});
    const Channels next = programme(2, 3000);
    EXPECT_EQ(run(*after_mono, next), run(*after_stereo, next));
}

// Tremolo with "shape" 1 or more chops with a square (gains 0.5 on the first frame, then 1 and 0);
// anything else is a sine.
TEST(Tremolo, ShapeFromOneIsSquare) {
    const std::vector<float> ones(24000, 1.0f);
    for (double shape : {1.0, 2.0, 0.99, -3.0}) {
        auto tremolo = prepared("tremolo", {{"shape", shape}, {"depth", 1}, {"rate", 4}});
        const std::vector<float> gains = run(*tremolo, {ones})[0];
        const bool square = shape >= 1.0;
        std::size_t others = 0;
        for (float g : gains)
            if (g != 0.0f && g != 1.0f && g != 0.5f) ++others;
        EXPECT_EQ(others == 0, square) << shape;
        if (square) {
            EXPECT_EQ(gains[0], 0.5f);
            EXPECT_EQ(gains[1], 1.0f);
            EXPECT_EQ(gains[5995], 1.0f);  // half of a 4 Hz period is 6000 frames
            EXPECT_EQ(gains[6005], 0.0f);
            EXPECT_EQ(gains[11995], 0.0f);
            EXPECT_EQ(gains[12005], 1.0f);
        }
    }
}

// Auto-pan with "shape" 1 or more moves along a triangle: a left-only input pans by cos/sin of
// the triangle's position.
TEST(AutoPan, ShapeFromOneIsTriangle) {
    auto pan = prepared("auto-pan", {{"shape", 1}, {"depth", 1}, {"rate", 2}});
    Channels in{std::vector<float>(24000, 1.0f), std::vector<float>(24000, 0.0f)};
    const Channels out = run(*pan, in);
    for (std::size_t i = 0; i < 6000; i += 250) {  // the rising quarter: p = 4 x phase
        const float p = float(4.0 * (2.0 * double(i) / kRate));
        EXPECT_NEAR(out[0][i], std::cos(p * kHalfPi), 1e-5) << i;
        EXPECT_NEAR(out[1][i], std::sin(p * kHalfPi), 1e-5) << i;
    }
    auto sine = prepared("auto-pan", {{"shape", 0.5}, {"depth", 1}, {"rate", 2}});
    EXPECT_NE(run(*sine, in), out);
}

TEST(ZeroDepth, TremoloAndChorusWithoutMixAreExactIdentities) {
    const Channels in = programme(2);
    auto tremolo = prepared("tremolo", {{"depth", 0}});
    EXPECT_EQ(run(*tremolo, in), in);
    auto chorus = prepared("chorus", {{"mix", 0}});
    EXPECT_EQ(run(*chorus, in), in);
}

// Depth 0 centres the pan: a pair passes (up to cos(pi/2) in 32 bits leaking right into left), and
// a mono signal is scaled by (sin + cos)(pi/4) / 2.
TEST(ZeroDepth, AutoPanCentres) {
    const Channels in = programme(2);
    auto stereo = prepared("auto-pan", {{"depth", 0}});
    const Channels out = run(*stereo, in);
    const float leak = std::cos(kHalfPi);
    for (std::size_t i = 0; i < in[0].size(); ++i) {
        ASSERT_EQ(out[1][i], in[1][i]);
        ASSERT_EQ(out[0][i], in[0][i] + leak * in[1][i]);
    }

    auto mono = prepared("auto-pan", {{"depth", 0}});
    const std::vector<float> m = run(*mono, {in[0]})[0];
    const double scale = (std::sin(std::numbers::pi / 4) + std::cos(std::numbers::pi / 4)) / 2.0;
    for (std::size_t i = 0; i < m.size(); ++i) ASSERT_NEAR(m[i], in[0][i] * scale, 1e-6);
}

// Before prepare the delays pass the audio untouched, and tremolo and auto-pan run with their
// LFO frozen at phase 0: the tremolo's gain is its offset, the pan is centred.
TEST(BeforePrepare, DelaysPassAndTheLfoIsFrozen) {
    const Channels in = programme(2);
    for (const char* kind : {"chorus", "flanger", "vibrato"}) {
        auto insert = orvella::build_insert(kind, {});
        EXPECT_EQ(run(*insert, in), in) << kind;
    }
    auto tremolo = orvella::build_insert("tremolo", {});
    const Channels trem = run(*tremolo, in);
    for (std::size_t i = 0; i < in[0].size(); ++i) ASSERT_EQ(trem[0][i], in[0][i] * 0.75f);

    auto pan = orvella::build_insert("auto-pan", {});
    auto centred = orvella::build_insert("auto-pan", {{"depth", 0}});
    EXPECT_EQ(run(*pan, in), run(*centred, in));
}

// A buffer without channels has no active frames: nothing is processed and the LFO stays where
// it was, so the insert carries on exactly like one that never saw that block.
TEST(NoChannels, NothingAdvances) {
    for (const char* kind : {"chorus", "flanger", "vibrato", "tremolo", "auto-pan"}) {
        auto touched = prepared(kind);
        AudioBuffer empty(0, 512);
        empty.set_frames(512);
        touched->process(empty, 0, 512);
        auto fresh = prepared(kind);
        const Channels in = programme(2, 4000);
        EXPECT_EQ(run(*touched, in), run(*fresh, in)) << kind;
    }
}

TEST(ModulationKeys, FollowTheirTables) {
    using orvella::test::KindKeys;
    const std::vector<std::string> every_key = {"delay", "depth", "feedback", "mix", "rate", "shape", "Depth", ""};
    const KindKeys tables[] = {
        {"chorus",
         {{"delay", 0.01, 0, 0.02, false},
          {"depth", 0.005, 0, 0.02, false},
          {"feedback", 0, 0, 0.95, false},
          {"mix", 0.5, 0, 1, false},
          {"rate", 1.5, 0, 20, false}},
         every_key,
         {"wet", "time"}},
        {"flanger",
         {{"delay", 0.005, 0, 0.02, false},
          {"depth", 0.003, 0, 0.02, false},
          {"feedback", 0, 0, 0.95, false},
          {"mix", 0.5, 0, 1, false},
          {"rate", 0.25, 0, 20, false}},
         every_key,
         {"wet", "time"}},
        {"vibrato",
         {{"depth", 0.002, 0, 0.004, true}, {"rate", 5, 0, 20, true}},
         {"delay", "feedback", "mix", "shape", "Rate", ""},
         {"delay", "feedback", "mix"}},
        {"tremolo",
         {{"depth", 0.5, 0, 1, true}, {"rate", 4, 0, 20, false}},
         {"rate", "shape", "mix", "Depth", ""},
         {"mix"}},
        {"auto-pan",
         {{"depth", 0.8, 0, 1, true}, {"rate", 1, 0, 20, false}},
         {"rate", "shape", "mix", "Depth", ""},
         {"mix"}},
    };
    for (const KindKeys& table : tables) orvella::test::check_key_table(table);
}

}  // namespace
