// "ring-mod" and "bitcrusher": the carrier against the sine it should be, the quantiser's exact
// values, the sample-and-hold run lengths, the tone filter, and the keys each takes later.
// Also what all four inserts of the family do before they are prepared.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "analog_prototypes.h"
#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::ParamMap;

constexpr double kRate = 48000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::unique_ptr<orvella::Insert> prepared(const std::string& kind, const ParamMap& params, double rate = kRate,
                                          std::size_t max_frames = 256) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    insert->prepare(rate, max_frames);
    return insert;
}

std::vector<float> mono_through(orvella::Insert& insert, std::vector<float> samples) {
    std::vector<std::vector<float>> signal{std::move(samples)};
    orvella::test::run_insert(insert, signal, 256);
    return signal[0];
}

// Fully wet, a constant 1 comes out as the carrier itself; a "frequency" change keeps the
// carrier's phase, so the sine runs on without a jump. Every channel is modulated, not only
// the first two.
TEST(RingMod, ConstantOneBecomesTheCarrierOnEveryChannel) {
    auto insert = prepared("ring-mod", {});
    orvella::AudioBuffer buffer(3, 1000);
    double phase = 0.0;
    for (double frequency : {440.0, 1234.5}) {
        if (frequency != 440.0) {
            ASSERT_TRUE(insert->set_parameter("frequency", frequency));
        }
        for (std::size_t c = 0; c < 3; ++c)
            for (float& x : buffer.channel_mut(c)) x = 1.0f;
        insert->process(buffer, 0, 1000);
        for (std::size_t j = 0; j < 1000; ++j) {
            const double expected = std::sin(2.0 * std::numbers::pi * (phase + double(j) * frequency / kRate));
            for (std::size_t c = 0; c < 3; ++c) {
                ASSERT_NEAR(buffer.channel(c)[j], expected, 1e-6) << frequency << " Hz, channel " << c << ", frame " << j;
            }
        }
        phase += 1000.0 * frequency / kRate;
    }
}

TEST(RingMod, MixSharesDryAndModulated) {
    const auto input = orvella::test::programme_signal(4000, kRate, 5);
    auto dry = prepared("ring-mod", {{"mix", 0}});
    EXPECT_EQ(mono_through(*dry, input), input);

    auto wet = prepared("ring-mod", {{"frequency", 300}});
    auto half = prepared("ring-mod", {{"frequency", 300}});
    ASSERT_TRUE(half->set_parameter("mix", 0.5));
    const auto modulated = mono_through(*wet, input);
    const auto mixed = mono_through(*half, input);
    for (std::size_t j = 0; j < input.size(); ++j) {
        ASSERT_NEAR(mixed[j], 0.5f * input[j] + 0.5f * modulated[j], 1e-6) << j;
    }
    EXPECT_FALSE(half->set_parameter("rate", 1));
}

// With the hold at the full rate and the tone filter off, the output is the quantised input:
// 2^(bits - 1) steps per unit, rounding half up, clamped to -1..1. A non-finite input is
// quantised as silence.
TEST(Bitcrusher, QuantisesToExactSteps) {
    struct Case {
        double bits;
        float input;
        float expected;
    };
    const std::vector<Case> cases = {
        {1, 0.3f, 0.0f},        {1, 0.6f, 1.0f},         {1, -0.4f, 0.0f},      {1, -0.6f, -1.0f},
        {1, 1.0f, 1.0f},        {1, -1.0f, -1.0f},       {1, 7.0f, 1.0f},       {1, -7.0f, -1.0f},
        {4, 0.3f, 0.25f},       {4, -0.7f, -0.75f},      {4, 0.97f, 1.0f},      {8, 0.3f, 38.0f / 128},
        {8, -0.3f, -38.0f / 128}, {8, 0.25f, 0.25f},     {8, 0.0f, 0.0f},       {0.2, 0.3f, 0.0f},  // bits clamp to 1
        {8, float(kNaN), 0.0f}, {8, kInf, 0.0f},         {1, -kInf, 0.0f},      {16, float(kNaN), 0.0f},
    };
    for (const Case& c : cases) {
        auto insert = prepared("bitcrusher", {{"bits", c.bits}, {"rate", kRate}});
        // The value comes out on the frame it goes in, and stays while it is held.
        const auto out = mono_through(*insert, {0.5f, c.input, c.input});
        EXPECT_EQ(out[1], c.expected) << c.bits << " bits, input " << c.input;
        EXPECT_EQ(out[2], c.expected) << c.bits << " bits, input " << c.input;
    }
    // 16 bits: steps of 1/32768 (the table's own grid is about as fine, so the interpolated
    // value may sit between two steps).
    auto fine = prepared("bitcrusher", {{"bits", 16}, {"rate", kRate}});
    const auto ramp = orvella::test::programme_signal(2000, kRate, 3);
    const auto out = mono_through(*fine, ramp);
    for (std::size_t j = 0; j < ramp.size(); ++j) ASSERT_NEAR(out[j], ramp[j], 1.0 / 32768) << j;
}

// Lengths of the runs of equal output values for a ramp whose every frame quantises to a new
// value. The first frame is captured at once (the hold phase starts full), so the first run
// can be a frame short of the rest; it is left out, like the unfinished last one.
std::map<std::size_t, std::size_t> hold_lengths(orvella::Insert& insert, std::size_t frames) {
    std::vector<float> ramp(frames);
    for (std::size_t j = 0; j < frames; ++j) ramp[j] = -0.9f + 1.5f * float(j) / float(frames);
    const auto out = mono_through(insert, ramp);
    EXPECT_NEAR(out[0], ramp[0], 1.0 / 32768) << "first frame held at once";
    std::map<std::size_t, std::size_t> runs;  // length -> how many
    std::size_t run = 1;
    bool first = true;
    for (std::size_t j = 1; j < frames; ++j) {
        if (out[j] == out[j - 1]) {
            ++run;
        } else {
            if (!first) ++runs[run];
            first = false;
            run = 1;
        }
    }
    return runs;
}

TEST(Bitcrusher, HoldsForTheRateItIsGiven) {
    struct Case {
        std::string label;
        ParamMap params;
        double rate;
        std::vector<std::pair<std::string, double>> later;  // keys set after prepare
        std::map<std::size_t, std::size_t> expected;        // run length -> count, over 48000 frames
    };
    const std::vector<Case> cases = {
        {"default 11025 Hz at 48 kHz: 4.35 frames", {}, 48000, {}, {}},
        {"normFreq 0.25: every 4th frame", {{"normFreq", 0.25}}, 48000, {}, {{4, 11999}}},
        {"rate wins over normFreq", {{"normFreq", 0.5}, {"rate", 12000}}, 48000, {}, {{4, 11999}}},
        {"rate 100 is raised to 500 Hz", {{"rate", 100}}, 48000, {}, {}},
        {"rate above the sample rate: no holding", {{"rate", 96000}}, 48000, {}, {{1, 47998}}},
        {"step floor 0.01 at 96 kHz: 960 Hz", {{"rate", 100}}, 96000, {}, {{100, 478}}},
        {"rate set later", {}, 48000, {{"rate", 12000}}, {{4, 11999}}},
        {"a NaN rate clears the override", {{"rate", 12000}}, 48000, {{"rate", kNaN}}, {}},
    };
    for (const Case& c : cases) {
        auto insert = prepared("bitcrusher", [&] {
            ParamMap p = c.params;
            p["bits"] = 16;
            return p;
        }(), c.rate);
        for (const auto& [key, value] : c.later) ASSERT_TRUE(insert->set_parameter(key, value)) << c.label;
        const auto runs = hold_lengths(*insert, 48000);
        if (!c.expected.empty()) {
            EXPECT_EQ(runs, c.expected) << c.label;
            continue;
        }
        // Fractional hold lengths alternate between the two whole lengths around them.
        std::size_t held = 0, count = 0;
        for (auto [length, n] : runs) {
            held += length * n;
            count += n;
        }
        const double mean = double(held) / double(count);
        const bool slow = c.label.find("500") != std::string::npos;
        const double expected_mean = slow ? 96.0 : 48000.0 / 11025.0;
        EXPECT_NEAR(mean, expected_mean, 0.01 * expected_mean) << c.label;
        for (auto [length, n] : runs) {
            EXPECT_TRUE(length == std::size_t(std::floor(expected_mean)) || length == std::size_t(std::ceil(expected_mean)))
                << c.label << ": run of " << length;
        }
    }
}

// Below 20 kHz the held signal goes twice through the tone low-pass; at 20 kHz it bypasses it.
TEST(Bitcrusher, ToneFilterRunsTwiceBelow20kHz) {
    using orvella::test::Prototype;
    auto bypass = prepared("bitcrusher", {{"bits", 16}, {"rate", kRate}});
    auto nearly = prepared("bitcrusher", {{"bits", 16}, {"rate", kRate}, {"tone", 19999}});
    const auto input = orvella::test::programme_signal(3000, kRate, 2);
    const auto bypassed = mono_through(*bypass, input);
    EXPECT_NE(mono_through(*nearly, input), bypassed);
    for (std::size_t j = 0; j < input.size(); ++j) ASSERT_NEAR(bypassed[j], input[j], 1.0 / 32768);

    auto dark = prepared("bitcrusher", {{"bits", 16}, {"rate", kRate}, {"tone", 20000}});
    ASSERT_TRUE(dark->set_parameter("tone", 1000));
    const orvella::test::Section tone{Prototype::LowPass, 1000, std::pow(10.0, 0.707 / 20.0), 0};
    for (double f : {200.0, 1000.0, 3000.0}) {
        const double expected = std::norm(orvella::test::prototype_response(tone, f, kRate));  // |H|^2: two passes
        EXPECT_NEAR(20 * std::log10(orvella::test::measured_gain(*dark, f, kRate, 0.5)), 20 * std::log10(expected),
                    0.05)
            << f << " Hz";
    }
    EXPECT_FALSE(dark->set_parameter("bits", 4));
    EXPECT_FALSE(dark->set_parameter("normFreq", 0.5));
}

TEST(CreativeKinds, UnpreparedInsertsLeaveTheAudioAlone) {
    for (const char* kind : {"phaser", "auto-filter", "ring-mod", "bitcrusher"}) {
        auto insert = orvella::build_insert(kind, {});
        ASSERT_NE(insert, nullptr);
        ASSERT_TRUE(insert->set_parameter(kind == std::string("ring-mod") ? "mix" : "rate", 0.5)) << kind;
        std::vector<std::vector<float>> signal{orvella::test::programme_signal(1000, kRate, 1),
                                               orvella::test::programme_signal(1000, kRate, 2)};
        const auto before = signal;
        orvella::test::run_insert(*insert, signal, 256);
        EXPECT_EQ(signal, before) << kind;
        EXPECT_EQ(insert->latency_frames(), 0u);
        EXPECT_FALSE(insert->takes_key_input());
        EXPECT_EQ(insert->name(), kind);
    }
}

}  // namespace
