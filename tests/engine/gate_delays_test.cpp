// "noise-gate", "delay" and "multitap-delay": gate timing and hold, the exact echoes of the
// delays' impulse responses, tempo sync and the shortest echo, and each kind's keys.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/biquad.h"
#include "key_table.h"
#include "orvella/factory.h"
#include "sine_measure.h"

namespace {

using orvella::ParamMap;
using Channels = std::vector<std::vector<float>>;

constexpr double kRate = 48000.0;

std::unique_ptr<orvella::Insert> prepared(const std::string& kind, const ParamMap& params = {}, double rate = kRate,
                                          std::size_t block = 512) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    insert->prepare(rate, block);
    return insert;
}

Channels impulse(std::size_t frames, std::size_t channels = 2, std::size_t at = 0) {
    Channels out(channels, std::vector<float>(frames, 0.0f));
    for (auto& channel : out) channel[at] = 1.0f;
    return out;
}

// Every non-zero sample of a channel, as (frame, value).
std::vector<std::pair<std::size_t, float>> nonzero(const std::vector<float>& samples) {
    std::vector<std::pair<std::size_t, float>> out;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f) out.emplace_back(i, samples[i]);
    return out;
}

// Frames whose magnitude exceeds a floor (fractional tap times leak a trace into the next frame).
std::vector<std::size_t> frames_above(const std::vector<float>& samples, float floor) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > floor) out.push_back(i);
    return out;
}

// Frames of the first non-zero sample after frame 0, or the length when there is none.
std::size_t first_echo(const std::vector<float>& samples) {
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i] != 0.0f) return i;
    return samples.size();
}

// --- noise gate ------------------------------------------------------------------------------

// The gain the gate applies, read off a constant input.
std::vector<double> gate_gains(orvella::Insert& gate, const std::vector<float>& input) {
    Channels channels{input};
    orvella::test::run_insert(gate, channels, 512);
    std::vector<double> gains(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) gains[i] = double(channels[0][i]) / double(input[i]);
    return gains;
}

TEST(NoiseGate, StartsClosedAndOpensWithTheAttackTime) {
    auto gate = prepared("noise-gate");
    const double ca = std::exp(-1.0 / (0.001 * kRate));
    const double closed = std::pow(10.0, -80.0 / 20.0);

    // Below the threshold the gain still rises from 0 towards the closed gain, with the attack
    // coefficient because the target lies above the gain.
    std::vector<double> quiet = gate_gains(*gate, std::vector<float>(4800, 0.001f));
    double expected = 0.0;
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        expected = closed * (1.0 - ca) + expected * ca;
        ASSERT_NEAR(quiet[i], expected, 1e-6 * closed + 1e-12) << "frame " << i;
    }

    // Above it the gate opens with the same coefficient.
    std::vector<double> loud = gate_gains(*gate, std::vector<float>(480, 0.5f));
    for (std::size_t i = 0; i < loud.size(); ++i) {
        expected = 1.0 * (1.0 - ca) + expected * ca;
        ASSERT_NEAR(loud[i], expected, 1e-6) << "frame " << i;
    }
    EXPECT_GT(loud.back(), 0.9999);
}

// After the level falls below the threshold the gate stays open for the hold time, then releases.
TEST(NoiseGate, HoldDelaysTheReleaseByTheHoldTime) {
    auto release_start = [](double hold) {
        auto gate = prepared("noise-gate", {{"hold", hold}});
        std::vector<float> input(48000, 0.5f);
        std::fill(input.begin() + 4800, input.end(), 0.001f);
        const std::vector<double> gains = gate_gains(*gate, input);
        for (std::size_t i = 4800; i < gains.size(); ++i)
            if (gains[i] < 0.99) return i;
        return gains.size();
    };
    const std::size_t without_hold = release_start(0.0);
    EXPECT_LT(without_hold, 4800u + 4800u);
    EXPECT_EQ(release_start(0.05), without_hold + 2400);
    EXPECT_EQ(release_start(0.1), without_hold + 4800);
}

TEST(NoiseGate, RangeZeroIsTransparentOnceOpened) {
    auto gate = prepared("noise-gate", {{"range", 0}});
    const std::vector<double> gains = gate_gains(*gate, std::vector<float>(4800, 0.001f));
    EXPECT_NEAR(gains.back(), 1.0, 1e-6);
}

TEST(NoiseGate, AtThresholdZeroOnlyFullScaleOpens) {
    auto gains_for = [](float level) {
        auto gate = prepared("noise-gate", {{"threshold", 0}});
        return gate_gains(*gate, std::vector<float>(4800, level)).back();
    };
    EXPECT_LT(gains_for(0.999f), 1e-3);
    EXPECT_GT(gains_for(1.0f), 0.999);
}

// The detector looks at every channel of a frame and the gain applies to all of them; samples
// that are not finite are not measured.
TEST(NoiseGate, OneGainForAllChannelsFromTheirLoudestFinitePeak) {
    auto gate = prepared("noise-gate");
    Channels channels(3, std::vector<float>(2400, 0.001f));
    for (float& v : channels[2]) v = 0.5f;  // only the third channel is loud
    orvella::test::run_insert(*gate, channels, 512);
    EXPECT_NEAR(channels[0].back(), 0.001f, 1e-8);
    EXPECT_NEAR(channels[1].back(), 0.001f, 1e-8);

    auto closed = prepared("noise-gate");
    Channels unmeasured(2, std::vector<float>(2400, 0.001f));
    for (std::size_t i = 0; i < unmeasured[1].size(); i += 2) {
        unmeasured[1][i] = std::numeric_limits<float>::infinity();
        unmeasured[1][i + 1] = std::numeric_limits<float>::quiet_NaN();
    }
    orvella::test::run_insert(*closed, unmeasured, 512);
    EXPECT_LT(unmeasured[0].back(), 0.001f * 1e-3f);
}

// --- delay -----------------------------------------------------------------------------------

TEST(Delay, ImpulseAtTheDefaultsEchoesEveryDWithFallingGain) {
    auto delay = prepared("delay");
    Channels channels = impulse(48000);
    orvella::test::run_insert(*delay, channels, 512);
    const std::size_t d = 14400;  // 0.3 s
    const float wet = 0.3f, feedback = 0.3f;
    const float second = wet * (feedback * 1.0f);
    const float third = wet * (feedback * (feedback * 1.0f));
    const std::vector<std::pair<std::size_t, float>> expected = {
        {0, 1.0f}, {d, wet * 1.0f}, {2 * d, second}, {3 * d, third}};
    EXPECT_EQ(nonzero(channels[0]), expected);
    EXPECT_EQ(nonzero(channels[1]), expected);
    EXPECT_NEAR(channels[0][2 * d], 0.09f, 1e-7);
    EXPECT_NEAR(channels[0][3 * d], 0.027f, 1e-7);
}

// Synced, "time" counts beats (half a beat at 0, at most 5 beats, at most 5 s); free, it is in
// seconds; either way no echo comes sooner than 128 samples.
TEST(Delay, SyncAndTheShortestEcho) {
    const struct {
        ParamMap params;
        double rate;
        std::size_t echo;
    } cases[] = {
        {{{"syncBpm", 120}, {"time", 0}}, kRate, 12000},
        {{{"syncBpm", 120}, {"time", 1}}, kRate, 24000},
        {{{"syncBpm", 120}, {"time", 20}}, kRate, 120000},
        {{{"syncBpm", 30}, {"time", 4}}, kRate, 240000},
        {{{"syncBpm", 500}, {"time", 1}}, kRate, 7200},  // clamped to 400 bpm
        {{{"time", 0}}, kRate, 128},
        {{{"time", 0.001}}, kRate, 128},
        {{{"time", 0.01}}, 8000, 128},
        {{{"time", 0.02}}, 8000, 160},
        {{{"time", 0.5}}, 44100, 22050},
    };
    for (const auto& c : cases) {
        auto delay = prepared("delay", c.params, c.rate);
        Channels channels = impulse(c.echo + 10);
        orvella::test::run_insert(*delay, channels, 4096);
        EXPECT_EQ(first_echo(channels[0]), c.echo) << "at " << c.rate << " Hz";
    }
}

TEST(Delay, TimeAndSyncChangeTheEchoAfterPrepare) {
    auto delay = prepared("delay");
    ASSERT_TRUE(delay->set_parameter("syncBpm", 120));
    ASSERT_TRUE(delay->set_parameter("time", 1));
    Channels channels = impulse(30000);
    orvella::test::run_insert(*delay, channels, 512);
    EXPECT_EQ(first_echo(channels[0]), 24000u);

    ASSERT_TRUE(delay->set_parameter("syncBpm", 0));  // "time" 1 is now one second
    delay->reset();
    channels = impulse(50000);
    orvella::test::run_insert(*delay, channels, 512);
    EXPECT_EQ(first_echo(channels[0]), 48000u);
}

TEST(Delay, NeedsPrepareAndTwoChannels) {
    const std::vector<float> signal = orvella::test::programme_signal(30000, kRate, 1);
    auto unprepared = orvella::build_insert("delay", {});
    Channels stereo{signal, signal};
    orvella::test::run_insert(*unprepared, stereo, 512);
    EXPECT_EQ(stereo[0], signal);

    auto delay = prepared("delay");
    Channels mono{signal};
    orvella::test::run_insert(*delay, mono, 512);
    EXPECT_EQ(mono[0], signal);
}

// Both inputs run through identical networks whose echoes are summed, so an impulse on either
// side gives the same alternating pattern.
TEST(Delay, PingPongAlternatesTheSidesWhicheverSideTheSoundCameFrom) {
    const std::size_t d = 14400, h = 7200;
    const float fb = 0.3f;
    const std::vector<std::pair<std::size_t, float>> left = {{d, 1.0f}, {2 * d + h, 1.0f}, {3 * d, fb}};
    const std::vector<std::pair<std::size_t, float>> right = {{d + h, 1.0f}, {2 * d, fb}, {3 * d + h, fb}};
    for (std::size_t side : {0u, 1u}) {
        auto delay = prepared("delay", {{"pingPong", 1}, {"wet", 1}});
        Channels channels(2, std::vector<float>(3 * d + h + 1, 0.0f));
        channels[side][0] = 1.0f;
        orvella::test::run_insert(*delay, channels, 512);
        channels[side][0] = 0.0f;  // the dry impulse itself
        EXPECT_EQ(nonzero(channels[0]), left) << "impulse on channel " << side;
        EXPECT_EQ(nonzero(channels[1]), right) << "impulse on channel " << side;
    }
}

TEST(Delay, PingPongIsOnFromHalf) {
    const std::pair<double, bool> cases[] = {{0.49, false}, {0.5, true}, {1e9, true}, {-1, false}};
    for (const auto& [value, on] : cases) {
        auto delay = prepared("delay", {{"pingPong", value}, {"wet", 1}});
        Channels channels = impulse(22000, 2);
        channels[1][0] = 0.0f;
        orvella::test::run_insert(*delay, channels, 512);
        // Only the ping-pong network carries a left impulse over to the right, at D + H.
        EXPECT_EQ(channels[1][21600] != 0.0f, on) << value;
    }
}

// --- multitap delay --------------------------------------------------------------------------

TEST(MultitapDelay, ImpulseAtTheDefaults) {
    auto multitap = prepared("multitap-delay");
    Channels channels = impulse(48001);
    orvella::test::run_insert(*multitap, channels, 512);

    const float mix = 0.4f, dry = 1.0f - mix;
    const auto b0 = orvella::dsp::Coefficients::design(orvella::dsp::FilterType::LowPass, 6000, 1, 0, kRate).b0;
    // The feedback leaves through the last tap (36000) and comes back through the first (12000).
    const float fed_back = 0.3f * static_cast<float>(b0 * 1.0);
    const std::vector<std::pair<std::size_t, float>> expected = {
        {0, 1.0f * dry}, {12000, 1.0f * mix}, {24000, 0.7f * mix}, {36000, 0.49f * mix}, {48000, fed_back * mix}};
    for (const auto& channel : channels) EXPECT_EQ(nonzero(channel), expected);
}

TEST(MultitapDelay, TapsAreRoundedHalfUp) {
    const struct {
        double taps;
        std::vector<std::size_t> frames;
    } cases[] = {{2.5, {0, 12000, 24000, 36000}}, {1.49, {0, 12000}}, {4, {0, 12000, 24000, 36000, 48000}}};
    for (const auto& c : cases) {
        auto multitap = prepared("multitap-delay", {{"taps", c.taps}, {"feedback", 0}});
        Channels channels = impulse(50000, 1);
        orvella::test::run_insert(*multitap, channels, 512);
        std::vector<std::size_t> frames;
        for (const auto& [frame, value] : nonzero(channels[0])) frames.push_back(frame);
        EXPECT_EQ(frames, c.frames) << c.taps;
    }
}

// The feedback read comes before the write, so the last tap never lies closer than 128 samples.
TEST(MultitapDelay, WithFeedbackTheLastTapIsAtLeast128Samples) {
    const ParamMap short_taps = {{"time", 0.001}, {"taps", 3}};
    auto with_feedback = prepared("multitap-delay", short_taps, 8000);
    Channels channels = impulse(129, 1);
    orvella::test::run_insert(*with_feedback, channels, 64);
    EXPECT_EQ(frames_above(channels[0], 1e-4f), (std::vector<std::size_t>{0, 8, 16, 128}));

    ParamMap no_feedback = short_taps;
    no_feedback["feedback"] = 0;
    auto plain = prepared("multitap-delay", no_feedback, 8000);
    channels = impulse(129, 1);
    orvella::test::run_insert(*plain, channels, 64);
    EXPECT_EQ(frames_above(channels[0], 1e-4f), (std::vector<std::size_t>{0, 8, 16, 24}));
}

TEST(MultitapDelay, NothingHappensBeforePrepare) {
    auto multitap = orvella::build_insert("multitap-delay", {});
    const std::vector<float> signal = orvella::test::programme_signal(20000, kRate, 1);
    Channels channels{signal, signal};
    orvella::test::run_insert(*multitap, channels, 512);
    EXPECT_EQ(channels[0], signal);
}

// --- keys ------------------------------------------------------------------------------------

TEST(GateAndDelayKeys, FollowTheirTables) {
    using orvella::test::KindKeys;
    const KindKeys tables[] = {
        {"noise-gate",
         {{"threshold", -40, -100, 0, true},
          {"attack", 0.001, 0.0001, 1, true},
          {"hold", 0.05, 0, 2, true},
          {"release", 0.05, 0.001, 5, true},
          {"range", -80, -100, 0, true}},
         {"", "Threshold", "threshold ", "mix", "time", "noSuchKey"},
         {"mix", "time"}},
        {"delay",
         {{"syncBpm", 0, 0, 400, true},
          {"time", 0.3, 0, 5, true},
          {"feedback", 0.3, 0, 0.95, true},
          {"wet", 0.3, 0, 1, true}},
         {"pingPong", "mix", "Time", "noSuchKey", ""},
         {"mix", "threshold"}},
        {"multitap-delay",
         {{"time", 0.25, 0.001, 2, false},
          {"taps", 3, 1, 4, false},
          {"falloff", 0.7, 0, 1, false},
          {"mix", 0.4, 0, 1, false},
          {"feedback", 0.3, 0, 0.95, false},
          {"damping", 6000, 200, 18000, false}},
         {"wet", "noSuchKey", ""},
         {"wet", "syncBpm"}},
    };
    for (const KindKeys& table : tables) orvella::test::check_key_table(table);
}

}  // namespace
