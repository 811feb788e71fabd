// "noise-removal": the bypass as an exact delay of the filtered input, what the gate leaves of a
// strong tone and of stationary noise, the click remover, and recovery from an overflowing frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dsp/biquad.h"
#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::ParamMap;
using orvella::dsp::BiquadState;
using orvella::dsp::Coefficients;
using orvella::dsp::FilterType;

constexpr double kRate = 48000.0;
constexpr std::size_t kLatency = 1152;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::unique_ptr<orvella::Insert> noise_removal(const ParamMap& params, double rate = kRate) {
    auto insert = orvella::build_insert("noise-removal", params);
    EXPECT_NE(insert, nullptr);
    insert->prepare(rate, 512);
    return insert;
}

// The filter stages alone: the high-pass and, when given, the hum notch.
std::vector<float> filtered(const std::vector<float>& in, double high_pass, std::optional<double> hum, double rate = kRate) {
    const Coefficients hp = Coefficients::design(FilterType::HighPass, float(high_pass), 0.7, 0.0, rate);
    const Coefficients notch = hum ? Coefficients::design(FilterType::Notch, float(*hum), 10.0, 0.0, rate) : Coefficients{};
    BiquadState hp_state, notch_state;
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        out[i] = orvella::dsp::tick_stage(hp_state, hp, in[i]);
        if (hum) out[i] = orvella::dsp::tick_stage(notch_state, notch, out[i]);
    }
    return out;
}

void expect_delayed(const std::vector<float>& out, const std::vector<float>& in, std::size_t delay) {
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < delay ? 0.0f : in[i - delay]) << "frame " << i;
}

// Below the smallest reduction the gate only delays, so the output is the filtered input one
// latency later, on both channels. "deHum" alone decides the notch; "humFrequency" only tunes it.
TEST(NoiseRemoval, WithoutReductionTheFilteredInputComesOutDelayedByTheLatency) {
    const struct {
        ParamMap params;
        double high_pass;
        std::optional<double> hum;
    } cases[] = {
        {{{"noiseReduction", 0}}, 80.0, std::nullopt},
        {{{"noiseReduction", 0.4}, {"highPassFilter", 30000}}, 20000.0, std::nullopt},
        {{{"noiseReduction", 0}, {"deHum", 1}}, 80.0, 60.0},
        {{{"noiseReduction", 0}, {"deHum", 1}, {"humFrequency", 49.5}, {"highPassFilter", 5}}, 20.0, 49.5},
        {{{"noiseReduction", 0}, {"deHum", 0}, {"humFrequency", 50}}, 80.0, std::nullopt},
        {{{"noiseReduction", 0}, {"deHum", kNaN}, {"humFrequency", 50}}, 80.0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto insert = noise_removal(c.params);
        EXPECT_EQ(insert->latency_frames(), kLatency);
        std::vector<std::vector<float>> signal{orvella::test::programme_signal(12000, kRate, 1),
                                               orvella::test::programme_signal(12000, kRate, 2)};
        const auto left = filtered(signal[0], c.high_pass, c.hum);
        const auto right = filtered(signal[1], c.high_pass, c.hum);
        orvella::test::run_insert(*insert, signal, 300);
        SCOPED_TRACE(testing::Message() << "high-pass " << c.high_pass << ", hum " << c.hum.value_or(0));
        expect_delayed(signal[0], left, kLatency);
        expect_delayed(signal[1], right, kLatency);
    }
}

// A tone far above the noise floor keeps its level through the gate: the insert changes it by no
// more than the high-pass alone does (whose 0.7 dB resonance lifts 250 Hz by half a decibel).
TEST(NoiseRemoval, AStrongTonePassesAtItsLevel) {
    for (double rate : {44100.0, 48000.0}) {
        const Coefficients hp = Coefficients::design(FilterType::HighPass, 80.0f, 0.7, 0.0, rate);
        for (double frequency : {250.0, 1000.0, 6000.0}) {
            BiquadState state;
            const double high_pass_gain = orvella::test::measured_gain(
                [&](std::span<float> block) {
                    for (float& x : block) x = orvella::dsp::tick_stage(state, hp, x);
                },
                frequency, rate, 0.25, 0.5);
            auto insert = noise_removal({}, rate);
            const double gain = orvella::test::measured_gain(*insert, frequency, rate, 0.25, 0.5);
            EXPECT_NEAR(20.0 * std::log10(gain / high_pass_gain), 0.0, 0.2) << frequency << " Hz at " << rate;
        }
    }
}

std::vector<float> white_noise(std::size_t frames, float amplitude) {
    std::vector<float> out(frames);
    std::uint32_t state = 12345u;
    for (float& x : out) {
        state = state * 1664525u + 1013904223u;
        x = amplitude * float(std::int32_t(state)) / 2147483648.0f;
    }
    return out;
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

// Once the floor estimates have settled on steady noise, more reduction lowers it further;
// a negative amount asks for as much as its size.
TEST(NoiseRemoval, SteadyNoiseIsLoweredMoreTheMoreReductionIsAsked) {
    const std::size_t frames = std::size_t(kRate) * 8;
    const auto noise = white_noise(frames, 0.1f);
    const double in_level = rms(noise, frames - std::size_t(kRate) * 2, frames);
    double previous_db = 0.0;
    for (double reduction : {3.0, 6.0, 12.0, 18.0, 24.0, -30.0}) {
        auto insert = noise_removal({{"noiseReduction", reduction}});
        std::vector<std::vector<float>> signal{noise};
        orvella::test::run_insert(*insert, signal, 512);
        const double out_db = 20.0 * std::log10(rms(signal[0], frames - std::size_t(kRate) * 2, frames) / in_level);
        if (reduction > 0.0) {
            EXPECT_LT(out_db, previous_db) << reduction;
        } else {
            EXPECT_EQ(out_db, previous_db) << "-30 dB acts as the full 24";
        }
        previous_db = out_db;
    }
}

// A lone spike in silence is a click: the remover puts the line through the two samples before
// it in its place, which is 0. Without "deClick" the spike passes.
TEST(NoiseRemoval, ALoneSpikeIsRemovedOnlyWithDeClick) {
    std::vector<float> input(6000, 0.0f);
    input[3000] = 1.0f;
    const auto with_spike = filtered(input, 80.0, std::nullopt);
    auto without_spike = with_spike;
    without_spike[3000] = 0.0f;
    for (bool de_click : {false, true}) {
        auto insert = noise_removal({{"noiseReduction", 0}, {"deClick", de_click ? 1.0 : 0.0}});
        std::vector<std::vector<float>> signal{input};
        orvella::test::run_insert(*insert, signal, 256);
        SCOPED_TRACE(de_click ? "deClick" : "no deClick");
        expect_delayed(signal[0], de_click ? without_spike : with_spike, kLatency);
    }
}

// A frame of samples near the float limit overflows the transform; once it has passed, the
// output is finite again rather than NaN until the next reset.
TEST(NoiseRemoval, AnOverflowingFrameDoesNotPoisonLaterOutput) {
    auto insert = noise_removal({});
    std::vector<float> input = orvella::test::programme_signal(48000 * 3, kRate, 3);
    for (std::size_t i = 48000; i < 48000 + 2048; ++i) input[i] = (i % 2 ? 3.0e38f : -3.0e38f);
    std::vector<std::vector<float>> signal{input};
    orvella::test::run_insert(*insert, signal, 512);
    for (std::size_t i = 48000 * 2; i < signal[0].size(); ++i) ASSERT_TRUE(std::isfinite(signal[0][i])) << i;
    EXPECT_FALSE(insert->set_parameter("noiseReduction", 10));
    EXPECT_FALSE(insert->set_parameter("deClick", 1));
}

// A range that starts at or past the buffer's end is left alone, and one that runs past it is
// cut at the end, by every kind built on the quantum exchange or beside it here.
TEST(NoiseRemoval, RangesBeyondTheBufferAreCutOrIgnored) {
    for (const char* kind : {"noise-removal", "vocal-tuning", "vocoder"}) {
        auto insert = orvella::build_insert(kind, {{"dry", 1}});
        insert->prepare(kRate, 16);
        orvella::AudioBuffer buffer(2, 16);
        for (std::size_t c = 0; c < 2; ++c)
            for (float& x : buffer.channel_mut(c)) x = 0.5f;
        insert->process(buffer, 16, 8);
        insert->process(buffer, 40, 8);
        insert->process(buffer, 12, 100);
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < 12; ++i) ASSERT_EQ(buffer.channel(c)[i], 0.5f) << kind << ", frame " << i;
    }
}

}  // namespace
