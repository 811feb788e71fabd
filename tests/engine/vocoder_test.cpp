// "vocoder": which band a keyed tone opens, what remains without a key, how the key is read,
// the stereo dry rule, and the top bands at rates too low to hold them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "orvella/factory.h"
#include "test_signal.h"

namespace {

using orvella::AudioBuffer;
using orvella::ParamMap;

constexpr double kRate = 48000.0;
constexpr float kMakeup14 = 5.011872291564941f;

double band_centre(int j) { return 120.0 * std::pow(66.66666666666667, j / 15.0); }

std::unique_ptr<orvella::Insert> vocoder(const ParamMap& params = {}, double rate = kRate) {
    auto insert = orvella::build_insert("vocoder", params);
    EXPECT_NE(insert, nullptr);
    insert->prepare(rate, 512);
    return insert;
}

AudioBuffer filled(const std::vector<std::vector<float>>& channels) {
    AudioBuffer buffer(channels.size(), channels.empty() ? 0 : channels[0].size());
    for (std::size_t c = 0; c < channels.size(); ++c) std::copy(channels[c].begin(), channels[c].end(), buffer.channel_mut(c).begin());
    return buffer;
}

std::vector<float> sine(double frequency, std::size_t frames, double rate = kRate, double amplitude = 0.5) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate));
    return out;
}

double rms_of_tail(std::span<const float> x, std::size_t tail) {
    double sum = 0.0;
    for (std::size_t i = x.size() - tail; i < x.size(); ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(tail));
}

// Output level of a carrier tone shaped by a key tone, once the envelopes have settled.
double keyed_level(double carrier_hz, double key_hz) {
    constexpr std::size_t kFrames = 14400;
    auto insert = vocoder();
    AudioBuffer buffer = filled({sine(carrier_hz, kFrames)});
    const AudioBuffer key = filled({sine(key_hz, kFrames)});
    insert->process_keyed(buffer, key, 0, kFrames);
    return rms_of_tail(buffer.channel(0), 4800);
}

// A key tone at a band's centre opens that band and no other as far: the carrier comes through
// loudest at that band's centre, at about the key's level times the carrier's times the makeup.
TEST(Vocoder, AKeyedToneOpensItsOwnBand) {
    for (int keyed : {0, 5, 8, 12, 15}) {
        std::vector<double> levels;
        for (int j = 0; j < 16; ++j) levels.push_back(keyed_level(band_centre(j), band_centre(keyed)));
        const auto loudest = std::max_element(levels.begin(), levels.end()) - levels.begin();
        EXPECT_EQ(loudest, keyed) << "key at band " << keyed;
        const double boost = keyed >= 12 ? 1.9 : 1.0;  // default sibilance 0.5 lifts the top four
        const double expected_rms = 0.5 * 0.5 * kMakeup14 * boost / std::sqrt(2.0);
        EXPECT_GT(levels[keyed], 0.5 * expected_rms) << keyed;
        EXPECT_LT(levels[keyed], 1.2 * expected_rms) << keyed;
    }
}

// Without a key the modulator is silent, so only the dry share is left: nothing by default,
// the input times the makeup gain fully dry. A right channel that is exactly 0 takes the
// left's dry signal.
TEST(Vocoder, WithoutAKeyOnlyTheDryShareRemains) {
    const auto left = orvella::test::programme_signal(6000, kRate, 3);
    const auto right = orvella::test::programme_signal(6000, kRate, 4);
    {
        auto insert = vocoder();
        AudioBuffer buffer = filled({left, right});
        insert->process(buffer, 0, 6000);
        for (std::size_t i = 0; i < 6000; ++i) ASSERT_TRUE(buffer.channel(0)[i] == 0.0f && buffer.channel(1)[i] == 0.0f) << i;
    }
    for (auto [makeup, gain] : {std::pair{14.0, kMakeup14}, std::pair{50.0, float(std::pow(10.0, 36.0 / 20.0))}}) {
        auto insert = vocoder({{"dry", 1.0}, {"makeup", makeup}});
        std::vector<float> silent_right(6000, 0.0f);
        AudioBuffer buffer = filled({left, silent_right});
        insert->process(buffer, 0, 6000);
        for (std::size_t i = 0; i < 6000; ++i) {
            ASSERT_EQ(buffer.channel(0)[i], left[i] * gain) << makeup << " dB, frame " << i;
            ASSERT_EQ(buffer.channel(1)[i], left[i] * gain) << makeup << " dB, frame " << i;
        }
    }
}

// The key is read at the buffer's own frame indices; beyond its end it counts as silence.
TEST(Vocoder, AShortKeyIsSilentBeyondItsEnd) {
    const auto carrier = orvella::test::programme_signal(2048, kRate, 5);
    const auto voice = orvella::test::programme_signal(2048, kRate, 6);
    std::vector<float> padded(voice.begin(), voice.begin() + 700);
    padded.resize(2048, 0.0f);
    const AudioBuffer short_key = filled({std::vector<float>(voice.begin(), voice.begin() + 700)});
    const AudioBuffer padded_key = filled({padded});

    auto a = vocoder();
    auto b = vocoder();
    AudioBuffer out_a = filled({carrier});
    AudioBuffer out_b = filled({carrier});
    a->process_keyed(out_a, short_key, 0, 1024);
    a->process_keyed(out_a, short_key, 1024, 1024);
    b->process_keyed(out_b, padded_key, 0, 2048);
    for (std::size_t i = 0; i < 2048; ++i) ASSERT_EQ(out_a.channel(0)[i], out_b.channel(0)[i]) << i;
    EXPECT_GT(rms_of_tail(out_a.channel(0).first(700), 500), 0.0);
}

// At 8 and 16 kHz the top bands sit at or above half the sample rate; they fall silent instead
// of ringing up to NaN, and the bands below still vocode.
TEST(Vocoder, BandsAboveHalfTheRateStaySilentAtLowRates) {
    for (double rate : {8000.0, 16000.0}) {
        auto insert = vocoder({}, rate);
        const std::size_t frames = std::size_t(rate) * 2;
        AudioBuffer buffer = filled({orvella::test::programme_signal(frames, rate, 7), orvella::test::programme_signal(frames, rate, 8)});
        const AudioBuffer key = filled({orvella::test::programme_signal(frames, rate, 9)});
        for (std::size_t done = 0; done < frames; done += 256) insert->process_keyed(buffer, key, done, 256);
        for (std::size_t i = 0; i < frames; ++i) ASSERT_TRUE(std::isfinite(buffer.channel(0)[i])) << rate << " Hz, frame " << i;
        EXPECT_GT(rms_of_tail(buffer.channel(0), frames / 2), 1e-3) << rate;
    }
}

TEST(Vocoder, KeysUnpreparedStateAndKeyInput) {
    auto insert = orvella::build_insert("vocoder", {});
    for (const char* key : {"wet", "dry", "release", "sibilance", "makeup"}) EXPECT_TRUE(insert->set_parameter(key, 0.5)) << key;
    EXPECT_FALSE(insert->set_parameter("mix", 0.5));
    EXPECT_EQ(insert->latency_frames(), 0u);

    const auto input = orvella::test::programme_signal(300, kRate, 1);
    AudioBuffer buffer = filled({input});
    insert->process_keyed(buffer, buffer, 0, 300);  // not prepared: untouched
    for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(buffer.channel(0)[i], input[i]);

    for (const std::string& kind : orvella::buildable_kind_names()) {
        EXPECT_EQ(orvella::build_insert(kind, {})->takes_key_input(), kind == "vocoder") << kind;
    }
}

}  // namespace
