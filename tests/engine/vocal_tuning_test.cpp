// "vocal-tuning": its sizes and latency per rate, the exact delay when nothing is corrected,
// where a detuned tone ends up for each key and scale, and the detector at its edges.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/autotune.h"
#include "orvella/factory.h"
#include "pitch_measure.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::ParamMap;
using orvella::dsp::Autotune;
using orvella::dsp::AutotuneSizes;

constexpr double kRate = 48000.0;

double frequency_of(double midi_note) { return 440.0 * std::exp2((midi_note - 69.0) / 12.0); }
double note_of(double frequency) { return 12.0 * std::log2(frequency / 440.0) + 69.0; }

std::vector<float> sine(double frequency, std::size_t frames, double rate = kRate) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate));
    return out;
}

std::unique_ptr<orvella::Insert> vocal_tuning(const ParamMap& params, double rate = kRate) {
    auto insert = orvella::build_insert("vocal-tuning", params);
    EXPECT_NE(insert, nullptr);
    insert->prepare(rate, 512);
    return insert;
}

TEST(VocalTuning, SizesAndLatencyFollowTheRate) {
    const struct {
        double rate;
        AutotuneSizes sizes;
        std::size_t latency;
    } cases[] = {
        {8000.0, {4, 58, 571, 320}, 290},
        {44100.0, {22, 315, 828, 1764}, 1012},
        {48000.0, {24, 343, 856, 1920}, 1090},
        {71540.0, {35, 511, 1024, 2862}, 1561},  // the lag cap is reached here ...
        {96000.0, {48, 511, 1024, 3840}, 2050},  // ... so the lowest pitch found rises to about 94 Hz
    };
    for (const auto& c : cases) {
        const AutotuneSizes got = AutotuneSizes::for_rate(c.rate);
        EXPECT_EQ(got.min_lag, c.sizes.min_lag) << c.rate;
        EXPECT_EQ(got.max_lag, c.sizes.max_lag) << c.rate;
        EXPECT_EQ(got.history, c.sizes.history) << c.rate;
        EXPECT_EQ(got.grain, c.sizes.grain) << c.rate;
        EXPECT_EQ(vocal_tuning({}, c.rate)->latency_frames(), c.latency) << c.rate;
    }
    EXPECT_EQ(orvella::build_insert("vocal-tuning", {})->latency_frames(), 130u);  // not prepared
}

// With nothing to correct and no transposition both heads stand still, and the one that is
// heard sits exactly half a grain back: the insert is a pure delay of its latency.
TEST(VocalTuning, NoCorrectionIsAnExactDelayOfTheLatency) {
    for (double rate : {44100.0, 48000.0}) {
        auto insert = vocal_tuning({{"pitchCorrection", 0.0}}, rate);
        const std::size_t latency = insert->latency_frames();
        std::vector<std::vector<float>> in{orvella::test::programme_signal(20000, rate, 1),
                                           orvella::test::programme_signal(20000, rate, 2)};
        auto out = in;
        orvella::test::run_insert(*insert, out, 300);
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < in[c].size(); ++i)
                ASSERT_EQ(out[c][i], i < latency ? 0.0f : in[c][i - latency]) << rate << " Hz, channel " << c << ", frame " << i;
    }
}

// A steady tone comes out at the pitch the key, scale, strength and transposition ask for. The
// input tones are whole multiples of 50 Hz: every 40 ms grain then holds whole cycles and the
// heads, half a grain apart, stay in phase, so they cross over without a phase step that would
// smear the measured frequency.
TEST(VocalTuning, ADetunedToneIsPulledTowardsTheNearestNoteOfTheScale) {
    const struct {
        double in_hz;
        ParamMap params;
        double out_note;
    } cases[] = {
        {450, {{"scale", 1}, {"pitchCorrection", 1}}, 69.0},                   // 69.39 in C major: A
        {450, {{"scale", 1}}, note_of(450) + 0.8 * (69.0 - note_of(450))},     // default strength 0.8
        {550, {{"scale", 1}, {"pitchCorrection", 1}}, 72.0},                   // 72.86: C# is not in C major
        {550, {{"pitchCorrection", 1}}, 73.0},                                 // chromatic
        {350, {{"key", 8.6}, {"scale", 7}, {"pitchCorrection", 1}}, 64.0},      // 65.04 in A minor pentatonic: E
        {700, {{"key", 2}, {"scale", 3}, {"pitchCorrection", 1}}, 78.0},        // 77.04 in D major pentatonic: F#
        {300, {{"pitchCorrection", 0}, {"semitones", 12}}, note_of(300) + 12},  // an octave up, no correction
        {200, {{"pitchCorrection", 1}, {"semitones", -5}}, 50.0},              // 55.35 to 55, then down 5
    };
    for (const auto& c : cases) {
        ParamMap params = c.params;
        params["retune"] = 1.0;
        auto insert = vocal_tuning(params);
        std::vector<std::vector<float>> signal{sine(c.in_hz, 72000)};
        orvella::test::run_insert(*insert, signal, 256);
        const double expected = frequency_of(c.out_note);
        const double measured = orvella::test::partial_frequency(signal[0], 36000, expected, kRate);
        EXPECT_NEAR(orvella::test::cents(measured, expected), 0.0, 2.0) << c.in_hz << " Hz to note " << c.out_note;
    }
}

// Feeds quanta of a tone to the detector and returns the correction it settles on.
double settled_correction(Autotune& autotune, double frequency, std::size_t quanta,
                          const orvella::dsp::AutotuneSettings& settings) {
    const std::vector<float> tone = sine(frequency, quanta * Autotune::kQuantum);
    std::array<float, Autotune::kQuantum> left{}, right{};
    for (std::size_t q = 0; q < quanta; ++q) {
        std::copy_n(tone.begin() + q * Autotune::kQuantum, Autotune::kQuantum, left.begin());
        autotune.process(left, right, 1, settings);
    }
    return autotune.correction();
}

// A period at the longest lag has no neighbour beyond it: the detector takes the lag as it is,
// and a tone just below the range is heard as the lowest pitch it can name. Once the tone
// stops, each detection halves the correction.
TEST(VocalTuning, TheDetectorAtTheLongestLagAndInSilence) {
    Autotune autotune(kRate);
    const orvella::dsp::AutotuneSettings settings{0.0f, 0.0f, 1.0f, 1.0f, 0.0f};
    const double lowest = (kRate / 2.0) / double(autotune.sizes().max_lag);
    const double pitch = 12.0 * std::log2(lowest / 440.0) + 69.0;
    EXPECT_NEAR(settled_correction(autotune, 69.0, 200, settings), std::round(pitch) - pitch, 1e-9);

    const double before = autotune.correction();
    const double after = settled_correction(autotune, 0.0, 200, settings);
    EXPECT_LT(std::abs(after), 1e-6 * std::abs(before));
    EXPECT_GE(after * before, 0.0);
}

}  // namespace
