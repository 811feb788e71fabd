// "doubler", "trance-gate" and "tape-wobble": the voices' delays and panning, the gate's square
// pattern frame by frame, the wobble's base delay and tone, identities, and each kind's keys.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/biquad.h"
#include "key_table.h"
#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::AudioBuffer;
using orvella::ParamMap;
using Channels = std::vector<std::vector<float>>;

constexpr double kRate = 48000.0;

std::unique_ptr<orvella::Insert> prepared(const std::string& kind, const ParamMap& params = {}, double rate = kRate) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    insert->prepare(rate, 512);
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

// Where in a window the output's weight lies: linear interpolation spreads an impulse over the
// two frames around its fractional delay, so the centroid is the delay itself.
struct Echo {
    double centroid;
    double sum;
};
Echo echo_in(const std::vector<float>& out, std::size_t from, std::size_t to) {
    double weighted = 0.0, total = 0.0, sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        weighted += double(i) * std::fabs(out[i]);
        total += std::fabs(out[i]);
        sum += out[i];
    }
    return {total > 0.0 ? weighted / total : 0.0, sum};
}

// --- doubler ---------------------------------------------------------------------------------

// Impulses every 0.1 s for five seconds: each voice's echo lies within its swing of 1.2 ms
// around 22 ms (voice 0) and 31.9 ms (voice 1), and over the run reaches both ends of it.
TEST(Doubler, VoicesSwingAroundTheirDelays) {
    auto doubler = prepared("doubler");
    constexpr std::size_t kEvery = 4800;
    Channels in(2, std::vector<float>(50 * kEvery, 0.0f));
    for (std::size_t t = 0; t < in[0].size(); t += kEvery) in[0][t] = in[1][t] = 1.0f;
    const Channels out = run(*doubler, in);

    struct Voice {
        double centre;
        double lowest;
        double highest;
    };
    std::vector<Voice> voices = {{0.022 * kRate, 1e9, 0.0}, {0.022 * 1.45 * kRate, 1e9, 0.0}};
    const double swing = 0.0012 * kRate;
    for (std::size_t t = 0; t < in[0].size(); t += kEvery) {
        for (auto& v : voices) {
            const auto from = std::size_t(double(t) + v.centre - swing - 3);
            const Echo e = echo_in(out[0], from, std::size_t(double(t) + v.centre + swing + 3));
            const double delay = e.centroid - double(t);
            EXPECT_NEAR(delay, v.centre, swing + 0.6) << "impulse at " << t;
            v.lowest = std::min(v.lowest, delay);
            v.highest = std::max(v.highest, delay);
        }
    }
    for (const auto& v : voices) {
        EXPECT_NEAR(v.lowest, v.centre - swing, 2.0);
        EXPECT_NEAR(v.highest, v.centre + swing, 2.0);
    }
}

TEST(Doubler, AmountZeroPassesTheInput) {
    const Channels in = programme(2);
    auto doubler = prepared("doubler", {{"amount", 0}});
    EXPECT_EQ(run(*doubler, in), in);
    auto mono = prepared("doubler", {{"amount", 0}});
    EXPECT_EQ(run(*mono, {in[0]})[0], in[0]);
}

// With spread 0 each voice's left echo stays left and its right echo right.
TEST(Doubler, SpreadZeroKeepsEachSideOnItsSide) {
    auto doubler = prepared("doubler", {{"spread", 0}});
    Channels in(2, std::vector<float>(3000, 0.0f));
    in[0][0] = 1.0f;
    const Channels out = run(*doubler, in);
    for (float v : out[1]) ASSERT_EQ(v, 0.0f);
    // Both voices at amount 0.5; a delay that grows while the impulse passes stretches it a
    // little (the swing's slope is at most 2 pi x 0.33 Hz x 1.2 ms, about 0.25 %).
    EXPECT_NEAR(echo_in(out[0], 1, 3000).sum, 2 * 0.5, 2 * 0.5 * 0.003);
}

// At spread 0.8 a voice on a mono buffer adds 0.5 (sin + cos) of its angle, 0.1 or 0.9 of pi/2.
TEST(Doubler, MonoFoldsEachVoiceBack) {
    auto doubler = prepared("doubler");
    std::vector<float> in(3000, 0.0f);
    in[0] = 1.0f;
    const std::vector<float> out = run(*doubler, {in})[0];
    const double fold = 0.5 * (std::sin(0.1 * std::numbers::pi / 2) + std::cos(0.1 * std::numbers::pi / 2));
    EXPECT_NEAR(fold, 0.57, 0.005);
    // Voice 0 at about 1056 frames, voice 1 at about 1531, each stretched a little by its swing.
    EXPECT_NEAR(echo_in(out, 900, 1200).sum, 0.5 * fold, 0.5 * fold * 0.003);
    EXPECT_NEAR(echo_in(out, 1400, 1700).sum, 0.5 * fold, 0.5 * fold * 0.003);
}

// --- trance gate -----------------------------------------------------------------------------

// At the defaults (depth 1, 8 Hz, 48 kHz) the first frame has gain 0.5, then every 6000-frame
// period is 3000 frames open and 3000 shut, on every channel alike.
TEST(TranceGate, SquarePatternFrameByFrame) {
    auto gate = prepared("trance-gate");
    const Channels out = run(*gate, Channels(3, std::vector<float>(48000, 1.0f)));
    EXPECT_EQ(out[0][0], 0.5f);
    std::size_t edges = 0;
    for (std::size_t n = 1; n < out[0].size(); ++n) {
        const float g = out[0][n];
        ASSERT_TRUE(g == 1.0f || g == 0.0f) << "frame " << n << " gain " << g;
        ASSERT_EQ(out[1][n], g);
        ASSERT_EQ(out[2][n], g);
        const std::size_t in_period = n % 6000;
        if (in_period >= 2 && in_period <= 2998) {
            ASSERT_EQ(g, 1.0f) << "frame " << n;
        } else if (in_period >= 3002 && in_period <= 5998) {
            ASSERT_EQ(g, 0.0f) << "frame " << n;
        }
        if (g != out[0][n - 1] && n > 1) ++edges;
    }
    EXPECT_EQ(edges, 15u);  // eight periods, the first opening edge is the 0.5 frame
}

TEST(TranceGate, DepthSetsTheShutGain) {
    auto half = prepared("trance-gate", {{"depth", 0.5}});
    const std::vector<float> out = run(*half, {std::vector<float>(6000, 1.0f)})[0];
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(out[1000], 1.0f);
    EXPECT_EQ(out[4000], 0.5f);

    const Channels in = programme(2);
    auto none = prepared("trance-gate", {{"depth", 0}});
    EXPECT_EQ(run(*none, in), in);
}

// --- tape wobble -----------------------------------------------------------------------------

// Without wow and flutter the wobble is a 10 ms delay (480 frames) through the tone low-pass.
TEST(TapeWobble, StillIsAPlainDelayThroughTheTone) {
    auto wobble = prepared("tape-wobble", {{"wow", 0}, {"flutter", 0}});
    Channels in(2, std::vector<float>(1500, 0.0f));
    in[0][0] = in[1][0] = 1.0f;
    const Channels out = run(*wobble, in);

    const auto tone = orvella::dsp::Coefficients::design(orvella::dsp::FilterType::LowPass, 12000, 1, 0, kRate);
    orvella::dsp::BiquadState state;
    for (std::size_t n = 0; n < out[0].size(); ++n) {
        const double expected = state.tick(tone, n == 480 ? 1.0 : 0.0);
        ASSERT_NEAR(out[0][n], expected, 1e-5) << "frame " << n;
        ASSERT_EQ(out[1][n], out[0][n]);
    }
}

// The cut-off stays below half the rate, so even the highest tone filters.
TEST(TapeWobble, HighestToneStillFilters) {
    auto wobble = prepared("tape-wobble", {{"wow", 0}, {"flutter", 0}, {"tone", 20000}}, 44100);
    std::vector<float> in(1000, 0.0f);
    in[0] = 1.0f;
    const std::vector<float> out = run(*wobble, {in})[0];
    EXPECT_LT(out[441], 0.95f);
    EXPECT_GT(std::fabs(out[443]), 1e-3f);
}

TEST(TapeWobble, MonoBlocksKeepTheSecondLineInStep) {
    auto after_mono = prepared("tape-wobble");
    auto after_stereo = prepared("tape-wobble");
    const std::vector<float> first = orvella::test::programme_signal(3000, kRate, 1);
    run(*after_mono, {first});
    run(*after_stereo, {first, std::vector<float>(first.size(), 0.0f)});
    const Channels next = programme(2, 3000);
    EXPECT_EQ(run(*after_mono, next), run(*after_stereo, next));
}

// --- all three -------------------------------------------------------------------------------

TEST(CreativeKinds, NothingHappensBeforePrepare) {
    const Channels in = programme(2);
    for (const char* kind : {"doubler", "trance-gate", "tape-wobble"}) {
        auto insert = orvella::build_insert(kind, {});
        EXPECT_EQ(run(*insert, in), in) << kind;
    }
}

// A buffer without channels has no active frames: nothing is processed and no oscillator moves.
TEST(CreativeKinds, NoChannelsAdvanceNothing) {
    for (const char* kind : {"doubler", "trance-gate", "tape-wobble"}) {
        auto touched = prepared(kind);
        AudioBuffer empty(0, 512);
        touched->process(empty, 0, 512);
        auto fresh = prepared(kind);
        const Channels in = programme(2, 4000);
        EXPECT_EQ(run(*touched, in), run(*fresh, in)) << kind;
    }
}

TEST(CreativeKinds, KeysFollowTheirTables) {
    using orvella::test::KindKeys;
    const KindKeys tables[] = {
        {"doubler",
         {{"delay", 0.022, 0.005, 0.06, true}, {"spread", 0.8, 0, 1, true}, {"amount", 0.5, 0, 1, true}},
         {"mix", "rate", "Delay", ""},
         {"mix", "rate"}},
        {"trance-gate",
         {{"depth", 1, 0, 1, true}, {"rate", 8, 0.1, 30, true}},
         {"shape", "mix", "Rate", ""},
         {"shape", "mix"}},
        {"tape-wobble",
         {{"wow", 0.003, 0, 0.008, true},
          {"wowRate", 0.6, 0.05, 3, true},
          {"flutter", 0.0004, 0, 0.002, true},
          {"flutterRate", 9, 3, 20, true},
          {"tone", 12000, 2000, 20000, true}},
         {"rate", "depth", "wowrate", "Tone", ""},
         {"rate", "depth"}},
    };
    for (const KindKeys& table : tables) orvella::test::check_key_table(table);
}

}  // namespace
