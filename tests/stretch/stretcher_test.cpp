// The live pitch stretcher through its exported functions: exact delay when not transposing,
// pitch accuracy and chord coherence when transposing, formants, determinism and bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "audio_path_probe.h"
#include "orvella.h"
#include "pitch_measure.h"
#include "stretch_rig.h"
#include "test_signal.h"
#include "../airwindows/test_signal.h"

namespace {

using orvella::test::Partial;
using orvella::test::partials;
using orvella::test::ratio_of;
using orvella::test::Signal;
using orvella::test::Stretch;

// The rate used wherever a test does not vary it.
constexpr float kRate = 48000.0f;

Signal programme(std::size_t channels, std::size_t frames) {
    Signal s;
    // Each channel gets c + 1 as the signal's last argument.
    for (std::size_t c = 0; c < channels; ++c) s.push_back(orvella::test::programme_signal(frames, kRate, uint32_t(c + 1)));
    return s;
}

TEST(Stretcher, AtZeroSemitonesTheOutputIsTheInputDelayedByTheLatency) {
    const struct {
        float rate;
        int channels;
        std::vector<std::size_t> calls;
    } cases[] = {
        {48000.0f, 2, {128}},
        {48000.0f, 1, {1, 7, 300, 1000, 64}},
        {44100.0f, 2, {4096, 33}},
        {96000.0f, 2, {128}},
    };
    for (const auto& c : cases) {
        Stretch stretch(c.channels, c.rate);
        // The block is trunc(0.12 × rate): 5760 at 48000 Hz, 5292 at 44100 Hz and 11520 at 96000
        // Hz. Input latency is half the block and the total is one less than the block, for
        // example 2880 and 5759 at 48000 Hz.
        const int block = int(std::trunc(0.12 * double(c.rate)));
        EXPECT_EQ(ov_stretch_input_latency(stretch.get()), block / 2);
        ASSERT_EQ(stretch.latency(), block - 1) << c.rate;
        stretch.transpose(0.0f, 8000.0f / c.rate);
        const Signal in = programme(std::size_t(c.channels), 40000);
        // The call sizes include single frames and odd sizes, and the delay must not depend on
        // them.
        const Signal out = stretch.run(in, c.calls);
        const std::size_t latency = std::size_t(stretch.latency());
        for (std::size_t ch = 0; ch < in.size(); ++ch)
            for (std::size_t i = 0; i < in[ch].size(); ++i)
                ASSERT_EQ(out[ch][i], i < latency ? 0.0f : in[ch][i - latency]) << c.rate << " Hz, frame " << i;
    }
}

TEST(Stretcher, TheSameInputGivesTheSameBitsWhateverTheCallSizes) {
    const Signal in = programme(2, 30000);
    Stretch a(2, kRate), b(2, kRate);
    a.transpose(5.0f, 8000.0f / kRate);
    b.transpose(5.0f, 8000.0f / kRate);
    // One run uses steady 128-frame calls and the other uses mixed sizes from 1 to 4096.
    const Signal first = a.run(in, {128});
    const Signal second = b.run(in, {1, 1000, 77, 4096});
    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(first[c].data(), second[c].data(), first[c].size() * sizeof(float)), 0) << c;
}

TEST(Stretcher, ResetGivesAFreshStretchersOutput) {
    const Signal in = programme(2, 20000);
    Stretch fresh(2, kRate), used(2, kRate);
    fresh.transpose(-3.0f);
    used.transpose(-3.0f);
    const Signal expected = fresh.run(in);
    // The used stretcher is given swapped channels in 333-frame calls, so its state differs from
    // the fresh one's until the reset.
    used.run(Signal{in[1], in[0]}, {333});
    ov_stretch_reset(used.get());
    EXPECT_EQ(used.run(in), expected);
}

// Frequency of each shifted partial, measured after the stretcher has settled. Partials moved
// above the tonality limit are treated as noise, so they are judged with the limit off.
TEST(Stretcher, ShiftedPartialsLandWithinACentOfTheirPitch) {
    constexpr double kLimitHz = 8000.0;
    for (float semitones : {12.0f, -12.0f, 7.0f, -5.0f, 0.3f, 24.0f, -24.0f}) {
        for (double f : {110.0, 440.0, 1000.0, 3150.0}) {
            const double wanted = f * ratio_of(semitones);
            Stretch stretch(1, kRate);
            // The limit is a fraction of the rate (8000/48000), and it is turned off when the
            // target reaches 8000 Hz. For example, 3150 Hz up 24 semitones lands at 12600 Hz.
            stretch.transpose(semitones, wanted < kLimitHz ? float(kLimitHz / kRate) : 0.0f);
            const Signal out = stretch.run(partials({{f, 0.5}}, kRate, 72000));
            // Measured from frame 24000, well past the 5759-frame latency, and the result must be
            // within one cent.
            const double got = orvella::test::partial_frequency(out[0], 24000, wanted, kRate);
            EXPECT_NEAR(orvella::test::cents(got, wanted), 0.0, 1.0) << f << " Hz by " << semitones << " semitones";
            const double level = std::abs(orvella::test::windowed_tone(out[0], 40000, 16384, wanted, kRate));
            // A Hann window's coherent gain is 0.5, so a sine of amplitude A peaks at A × N / 4.
            // That is 0.5 × 16384 / 4 = 2048, and the level must be within 0.5 dB of it.
            const double reference = 0.5 * 16384 / 4.0;  // a Hann window's gain on a sine of amplitude 0.5
            EXPECT_NEAR(20.0 * std::log10(level / reference), 0.0, 0.5) << f << " Hz by " << semitones << " semitones";
        }
    }
}

TEST(Stretcher, AChordKeepsItsPartialsAndLevels) {
    // A major triad with a seventh, unevenly levelled; the ideal is the same chord transposed.
    const std::vector<Partial> chord{{261.63, 0.3}, {329.63, 0.2}, {392.0, 0.25}, {466.16, 0.1}};
    for (float semitones : {4.0f, -3.0f, 12.0f}) {
        Stretch stretch(1, kRate);
        stretch.transpose(semitones, 8000.0f / kRate);
        const Signal out = stretch.run(partials(chord, kRate, 72000));
        // The ideal is the chord synthesised directly at the transposed frequencies. Its spectrum
        // is compared with the output's, both from frame 24000.
        const Signal ideal = partials(chord, kRate, 72000, 1, ratio_of(semitones));
        for (const Partial& p : chord) {
            const double wanted = p.frequency * ratio_of(semitones);
            const double got = orvella::test::partial_frequency(out[0], 24000, wanted, kRate, 16384);
            EXPECT_NEAR(orvella::test::cents(got, wanted), 0.0, 1.0) << p.frequency << " Hz by " << semitones;
        }
        const double error = orvella::test::spectrum_error_db(out[0], 24000, ideal[0], 24000, 32768, kRate, 4000.0);
        EXPECT_LT(error, -20.0) << semitones << " semitones";
    }
}

// A small change of transposition while a tone sounds: frames made before and after it overlap,
// and must not cancel each other where they do.
TEST(Stretcher, ATranspositionChangeKeepsTheToneLevel) {
    Stretch stretch(1, kRate);
    const Signal in = partials({{440.0, 0.5}}, kRate, 48000);
    Signal out(1, std::vector<float>(in[0].size()));
    for (std::size_t done = 0; done < in[0].size(); done += 128) {
        // Set before every 128-frame call: 7 semitones up to frame 24000, then 7.5.
        stretch.transpose(done < 24000 ? 7.0f : 7.5f, 8000.0f / kRate);
        const float* ins[] = {in[0].data() + done};
        float* outs[] = {out[0].data() + done};
        ov_stretch_process(stretch.get(), ins, 128, outs, 128);
    }
    // The change reaches the output one latency later, at 24000 + 5759 = 29759. Windows of 240
    // frames (5 ms) are checked from 9600 frames before that point to 9600 frames after it.
    const std::size_t change = 24000 + std::size_t(stretch.latency());
    for (std::size_t from = change - 9600; from < change + 9600; from += 240) {
        double energy = 0.0;
        for (std::size_t i = from; i < from + 240; ++i) energy += double(out[0][i]) * out[0][i];
        // A sine of amplitude 0.5 has mean power 0.125, and every window must stay within 3 dB of
        // that.
        EXPECT_GT(10.0 * std::log10(energy / 240.0 / 0.125), -3.0) << "5 ms from frame " << from;
    }
}

// Noise has no partials to follow; moved about, it should keep its level (less what is moved
// past the top of the spectrum) rather than partly cancel between overlapping frames.
TEST(Stretcher, NoiseKeepsItsLevel) {
    const std::vector<float> noise = orvella::airwindows::test::noise(3 * 48000, 0.3f);
    for (float semitones : {0.5f, -5.0f, -12.0f, 5.0f}) {
        Stretch stretch(1, kRate);
        stretch.transpose(semitones, 8000.0f / kRate);
        const Signal out = stretch.run(Signal{noise});
        double in_energy = 0.0, out_energy = 0.0;
        // Energy is taken from frame 48000 on, past the latency and the settling time.
        for (std::size_t i = 48000; i < noise.size(); ++i) {
            in_energy += double(noise[i]) * noise[i];
            out_energy += double(out[0][i]) * out[0][i];
        }
        // White noise moved up loses the share that passes the top of the spectrum.
        const double kept = std::min(1.0, 1.0 / ratio_of(semitones));
        EXPECT_NEAR(10.0 * std::log10(out_energy / in_energy / kept), 0.0, 1.5) << semitones << " semitones";
    }
}

// A voice-like tone: 150 Hz harmonics under one resonance at 1200 Hz. The strongest harmonic
// of the output shows where the resonance went.
double strongest_harmonic_hz(const std::vector<float>& x, double fundamental) {
    double best_hz = 0.0, best = 0.0;
    // Probes only the harmonics below 6000 Hz, each measured over 16384 frames from frame 30000.
    for (double f = fundamental; f < 6000.0; f += fundamental) {
        const double level = std::abs(orvella::test::windowed_tone(x, 30000, 16384, f, kRate));
        if (level > best) best = level, best_hz = f;
    }
    return best_hz;
}

TEST(Stretcher, FormantCompensationKeepsTheResonanceInPlace) {
    std::vector<Partial> voice;
    for (double f = 150.0; f < 6000.0; f += 150.0) {
        const double distance = (f - 1200.0) / 300.0;
        // Every harmonic gets 0.05, plus a bump that peaks at 0.35 at 1200 Hz. At 1500 Hz the
        // distance is 1, giving about 0.16.
        voice.push_back({f, 0.05 + 0.3 * std::exp(-distance * distance)});
    }
    const Signal in = partials(voice, kRate, 60000);
    // 150 × 2^(7/12) is about 224.7 Hz. Only harmonics are probed, so one harmonic spacing is the
    // tolerance.
    const double shifted_fundamental = 150.0 * ratio_of(7.0);
    const struct {
        float formant_semitones;
        int compensate;
        double resonance_hz;
    } cases[] = {
        {0.0f, 0, 1200.0 * ratio_of(7.0)},  // the resonance moves with the pitch
        {0.0f, 1, 1200.0},                  // it stays where it was
        {-7.0f, 0, 1200.0},                 // shifted back by hand
        {5.0f, 1, 1200.0 * ratio_of(5.0)},  // moved on its own
    };
    for (const auto& c : cases) {
        Stretch stretch(1, kRate);
        stretch.transpose(7.0f, 8000.0f / kRate);
        // The third argument switches compensation on or off; the formant base is set to 0 in
        // every case.
        ov_stretch_set_formant_semitones(stretch.get(), c.formant_semitones, c.compensate);
        ov_stretch_set_formant_base(stretch.get(), 0.0f);
        const Signal out = stretch.run(in);
        EXPECT_NEAR(strongest_harmonic_hz(out[0], shifted_fundamental), c.resonance_hz, shifted_fundamental)
            << "formant " << c.formant_semitones << ", compensate " << c.compensate;
    }
}

// Shifting down leaves the top of the output spectrum with little in it; raising it to the
// wanted envelope there must not blow the level up.
TEST(Stretcher, FormantCorrectionKeepsABroadbandLevel) {
    std::vector<Partial> bright;
    // Partials every 150 Hz up to 19950 Hz at 0.02 each, with noise at 0.05 added to the one
    // channel.
    for (double f = 150.0; f < 20000.0; f += 150.0) bright.push_back({f, 0.02});
    Signal in = partials(bright, kRate, 72000);
    const std::vector<float> hiss = orvella::airwindows::test::noise(in[0].size(), 0.05f);
    for (std::size_t i = 0; i < hiss.size(); ++i) in[0][i] += hiss[i];
    const struct {
        float semitones, formant_semitones;
        int compensate;
    } cases[] = {{-12.0f, 0.0f, 1}, {-5.0f, 5.0f, 0}, {7.0f, 0.0f, 1}};
    for (const auto& c : cases) {
        Stretch stretch(1, kRate);
        stretch.transpose(c.semitones, 8000.0f / kRate);
        ov_stretch_set_formant_semitones(stretch.get(), c.formant_semitones, c.compensate);
        const Signal out = stretch.run(in);
        double in_energy = 0.0, out_energy = 0.0;
        // Broadband energy from frame 24000 on must stay within 3 dB of the input's.
        for (std::size_t i = 24000; i < in[0].size(); ++i) {
            in_energy += double(in[0][i]) * in[0][i];
            out_energy += double(out[0][i]) * out[0][i];
        }
        EXPECT_NEAR(10.0 * std::log10(out_energy / in_energy), 0.0, 3.0)
            << c.semitones << " semitones, formant " << c.formant_semitones << ", compensate " << c.compensate;
    }
}

TEST(Stretcher, UnusableSettingsLeaveItUnconfiguredAndUntouched) {
    for (const auto& [channels, rate] : {std::pair{0, 48000.0f}, {17, 48000.0f}, {2, 0.0f}, {2, -44100.0f},
                                         {2, std::numeric_limits<float>::quiet_NaN()},
                                         {2, std::numeric_limits<float>::infinity()}, {2, 1e9f}}) {
        // Covers zero and too many channels, and a rate that is zero, negative, NaN, infinite or
        // 1e9. Each must give zero latency and leave the buffers it is handed unchanged.
        Stretch stretch(channels, rate);
        EXPECT_EQ(stretch.latency(), 0) << channels << " channels at " << rate;
        std::vector<float> left(256, 0.5f), right(256, 0.5f);
        float* outs[] = {left.data(), right.data()};
        const float* ins[] = {left.data(), right.data()};
        ov_stretch_process(stretch.get(), ins, 256, outs, 256);
        EXPECT_EQ(left, std::vector<float>(256, 0.5f));
    }
    // A null handle is ignored everywhere.
    ov_stretch_free(nullptr);
    ov_stretch_preset_default(nullptr, 2, 48000.0f);
    ov_stretch_reset(nullptr);
    ov_stretch_set_transpose_semitones(nullptr, 3.0f, 0.1f);
    ov_stretch_set_formant_semitones(nullptr, 3.0f, 1);
    ov_stretch_set_formant_base(nullptr, 0.01f);
    // Even null channel arrays are accepted when the handle is null.
    ov_stretch_process(nullptr, nullptr, 10, nullptr, 10);
    EXPECT_EQ(ov_stretch_input_latency(nullptr) + ov_stretch_output_latency(nullptr), 0);
}

TEST(Stretcher, OnlyEqualCountsAreProcessed) {
    Stretch stretch(2, kRate);
    std::vector<float> in(256, 0.25f), left(256, 0.5f), right(256, 0.5f);
    const float* ins[] = {in.data(), in.data()};
    float* outs[] = {left.data(), right.data()};
    // Unequal counts zero both outputs rather than leave them as they were.
    ov_stretch_process(stretch.get(), ins, 128, outs, 256);  // would change the time scale
    EXPECT_EQ(left, std::vector<float>(256, 0.0f));
    EXPECT_EQ(right, std::vector<float>(256, 0.0f));
    std::vector<float> untouched(256, 0.5f);
    float* with_missing_channel[] = {untouched.data(), nullptr};
    // A null output channel, and then negative counts, must leave `untouched` unchanged.
    ov_stretch_process(stretch.get(), ins, 256, with_missing_channel, 256);
    ov_stretch_process(stretch.get(), ins, -1, outs, -1);
    EXPECT_EQ(untouched, std::vector<float>(256, 0.5f));
    // Nothing was consumed: the stretcher still gives a fresh one's output.
    Stretch fresh(2, kRate);
    const Signal signal = programme(2, 12000);
    // Equality with a fresh stretcher shows that none of the three calls consumed input.
    EXPECT_EQ(stretch.run(signal), fresh.run(signal));
}

TEST(Stretcher, ProcessingAndSettingsNeitherAllocateNorLock) {
    Stretch stretch(2, kRate);
    const Signal in = programme(2, 128 * 200);
    Signal out = in;
    std::size_t allocations = 0, locks = 0;
    {
        orvella::test::AudioPathProbe probe;
        for (std::size_t done = 0; done < in[0].size(); done += 128) {
            // The block start moves by 128 each time and 128 % 7 is 2, so the transposition
            // changes from block to block within -3 to 3. The formant settings and the base toggle
            // on their own cycles.
            const float semitones = float(done % 7) - 3.0f;
            ov_stretch_set_transpose_semitones(stretch.get(), semitones, 8000.0f / kRate);
            ov_stretch_set_formant_semitones(stretch.get(), done % 3 == 0 ? 2.0f : 0.0f, int(done % 2));
            ov_stretch_set_formant_base(stretch.get(), done % 5 == 0 ? 0.004f : 0.0f);
            const float* ins[] = {in[0].data() + done, in[1].data() + done};
            float* outs[] = {out[0].data() + done, out[1].data() + done};
            ov_stretch_process(stretch.get(), ins, 128, outs, 128);
        }
        // The reset is included inside the probed scope.
        ov_stretch_reset(stretch.get());
        allocations = probe.allocations();
        locks = probe.locks();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    // Rapidly changing settings must still give only finite output.
    for (const auto& channel : out)
        for (float v : channel) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
