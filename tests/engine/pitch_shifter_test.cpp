// The engine's phase-vocoder pitch shifter and its FFT.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/js_fft.h"
#include "dsp/pitch_shifter.h"
#include "test_signal.h"

namespace {

using orvella::dsp::js_fft;
using orvella::dsp::PitchShifter;

// Tests the pitch shifter and its FFT by driving the shifter one stereo frame at a time and
// checking the outputs against delays, spectra and bit-exact reference runs. run collects tick
// outputs into buffers, sine builds identical channels, and strongest finds the dominant bin of a
// Hann-windowed tail. The FFT tests check the round trip, where a cosine lands, and that inputs it
// rejects come back untouched. Every shifter case builds a new object, because state carries from
// one tick to the next; only the reset test reuses one on purpose.
constexpr double kRate = 48000.0;
constexpr std::size_t kLatency = PitchShifter::kLatency;

struct Stereo {
    std::vector<float> left, right;
};

// Both output buffers are sized from the left input, so the right input must be at least as long.
// Frames go through tick in order, so the shifter's state carries across the whole buffer.
Stereo run(PitchShifter& shifter, const Stereo& in) {
    Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        const auto [l, r] = shifter.tick(in.left[i], in.right[i]);
        out.left[i] = l;
        out.right[i] = r;
    }
    return out;
}

Stereo sine(double frequency, double amplitude, std::size_t frames) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        // The phase comes from the absolute index on every frame, so no rounding builds up over
        // long buffers, and the right channel is an exact copy of the left.
        s.left[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / kRate));
        s.right[i] = s.left[i];
    }
    return s;
}

// Frequency of the strongest component of the signal's tail, from a Hann-windowed transform of
// `length` samples; also the share of the spectrum's energy within `spread` bins of that peak.
struct Peak {
    double frequency;
    double concentration;
};
// Requires length <= signal.size(), since offset is signal.size() - length and would wrap
// otherwise. The reported frequency is best * kRate / length; for example, bin 683 of 32768 at 48
// kHz gives about 1000.5 Hz.
Peak strongest(const std::vector<float>& signal, std::size_t length, std::size_t spread = 8) {
    std::vector<float> re(length), im(length);
    const std::size_t offset = signal.size() - length;
    for (std::size_t i = 0; i < length; ++i) {
        // This is the periodic Hann form, dividing by length. It is zero at i = 0 and cuts
        // leakage, so concentration reflects the signal rather than the edges of the window.
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(length));
        re[i] = float(w * signal[offset + i]);
    }
    js_fft(re, im, false);
    // power[0] stays zero and the scan starts at bin 1, so the DC bin can never win and is left
    // out of total.
    std::size_t best = 1;
    double total = 0.0;
    std::vector<double> power(length / 2);
    for (std::size_t k = 1; k < length / 2; ++k) {
        power[k] = double(re[k]) * re[k] + double(im[k]) * im[k];
        total += power[k];
        if (power[k] > power[best]) best = k;
    }
    double near = 0.0;
    // The band is clamped to bin 1 below and to length / 2 - 1 above; for example, best 128 with
    // spread 8 sums bins 120 to 136, which is 17 bins.
    for (std::size_t k = best > spread ? best - spread : 1; k <= best + spread && k < length / 2; ++k) near += power[k];
    return {double(best) * kRate / double(length), near / total};
}

TEST(JsFft, ForwardThenInverseReturnsTheInput) {
    // The sizes include the degenerate 1 and 2 cases and a large 32768. The absolute tolerance of
    // 1e-5 shows the inverse undoes the forward scaling.
    for (std::size_t n : {1u, 2u, 8u, 1024u, 2048u, 32768u}) {
        std::vector<float> re = orvella::test::programme_signal(n, kRate, 3);
        std::vector<float> im = orvella::test::programme_signal(n, kRate, 4);
        const std::vector<float> re0 = re, im0 = im;
        js_fft(re, im, false);
        js_fft(re, im, true);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(re[i], re0[i], 1e-5) << "n " << n << ", index " << i;
            ASSERT_NEAR(im[i], im0[i], 1e-5) << "n " << n << ", index " << i;
        }
    }
}

TEST(JsFft, ACosineLandsInItsBinAndItsMirror) {
    constexpr std::size_t n = 64;
    std::vector<float> re(n), im(n);
    for (std::size_t i = 0; i < n; ++i) re[i] = float(std::cos(2.0 * std::numbers::pi * 5.0 * double(i) / double(n)));
    js_fft(re, im, false);
    for (std::size_t k = 0; k < n; ++k) {
        // A unit cosine at bin 5 of 64 puts n / 2 = 32 into the real parts of bins 5 and 59 and
        // nothing elsewhere. This confirms the forward transform applies no 1 / n scaling.
        const double expected = (k == 5 || k == n - 5) ? n / 2.0 : 0.0;
        EXPECT_NEAR(re[k], expected, 1e-4) << k;
        EXPECT_NEAR(im[k], 0.0, 1e-4) << k;
    }
}

TEST(JsFft, LengthsThatAreNotAPowerOfTwoAreLeftAlone) {
    std::vector<float> re{1, 2, 3}, im{0, 0, 0};
    js_fft(re, im, false);
    EXPECT_EQ(re, (std::vector<float>{1, 2, 3}));
    std::vector<float> short_im{0, 0};
    std::vector<float> re4{1, 2, 3, 4};
    // An imaginary buffer shorter than the real one is rejected in the same way as a length that
    // is not a power of two.
    js_fft(re4, short_im, false);
    EXPECT_EQ(re4, (std::vector<float>{1, 2, 3, 4}));
}

// Shifts of 0.04 semitones or less give exact equality with the input delayed by kLatency, with
// zeros before it. At 0.06 semitones, fewer than half of the samples match exactly.
TEST(PitchShifter, BelowATwentiethOfASemitoneItIsAnExactDelay) {
    const Stereo in{orvella::test::programme_signal(12000, kRate, 1), orvella::test::programme_signal(12000, kRate, 2)};
    for (double semitones : {0.0, 0.04, -0.04}) {
        PitchShifter shifter(semitones);
        EXPECT_TRUE(shifter.bypassed());
        const Stereo out = run(shifter, in);
        for (std::size_t i = 0; i < in.left.size(); ++i) {
            const float want_left = i < kLatency ? 0.0f : in.left[i - kLatency];
            const float want_right = i < kLatency ? 0.0f : in.right[i - kLatency];
            ASSERT_EQ(out.left[i], want_left) << semitones << " semitones, frame " << i;
            ASSERT_EQ(out.right[i], want_right) << semitones << " semitones, frame " << i;
        }
    }
    PitchShifter shifting(0.06);
    EXPECT_FALSE(shifting.bypassed());
    const Stereo out = run(shifting, in);
    std::size_t same = 0;
    for (std::size_t i = kLatency; i < in.left.size(); ++i) same += out.left[i] == in.left[i - kLatency];
    EXPECT_LT(same, (in.left.size() - kLatency) / 2);
}

TEST(PitchShifter, AnOctaveEitherWayDoublesOrHalvesABinCentredSine) {
    // The sine sits at bin 64 of PitchShifter::kFrame. An octave up should land at bin 128 and an
    // octave down at bin 32, checked to within one measurement bin of 48000 / 32768, about 1.46
    // Hz.
    constexpr double kBinHz = kRate / PitchShifter::kFrame;
    constexpr std::size_t kMeasure = 32768;
    const struct {
        double semitones, expected_hz, concentration;
    } cases[] = {
        {12.0, 128.0 * kBinHz, 0.9},
        {-12.0, 32.0 * kBinHz, 0.9},
        // Two octaves up, the window's neighbouring bins land four bins apart and add sidebands.
        {24.0, 256.0 * kBinHz, 0.5},
    };
    for (const auto& c : cases) {
        PitchShifter shifter(c.semitones);
        // The buffer is kLatency + 8192 + kMeasure long, so the measured tail of kMeasure samples
        // lies past the latency and the settling period.
        const Stereo out = run(shifter, sine(64.0 * kBinHz, 0.5, kLatency + 8192 + kMeasure));
        for (const auto* channel : {&out.left, &out.right}) {
            const Peak peak = strongest(*channel, kMeasure);
            EXPECT_NEAR(peak.frequency, c.expected_hz, kRate / kMeasure) << c.semitones << " semitones";
            EXPECT_GT(peak.concentration, c.concentration) << c.semitones << " semitones";
        }
    }
}

TEST(PitchShifter, AtUnityTheVocoderKeepsTheSignal) {
    // Four overlapping frames reach unity gain from frame 1536 of the input on.
    constexpr std::size_t kSettled = 1536 + kLatency;
    // The first frequency is bin-centred (64 × 48000 / 2048 = 1500 Hz); 1000 Hz and 5111 Hz fall
    // between bins.
    for (double frequency : {64.0 * kRate / 2048.0, 1000.0, 5111.0}) {
        PitchShifter shifter(0.0);
        shifter.set_ratio(1.0, false);
        const Stereo in = sine(frequency, 0.5, 24000);
        const Stereo out = run(shifter, in);
        double in_power = 0.0, out_power = 0.0;
        for (std::size_t i = kSettled; i < in.left.size(); ++i) {
            ASSERT_NEAR(out.left[i], in.left[i - kLatency], 5e-3) << frequency << " Hz, frame " << i;
            ASSERT_NEAR(out.right[i], in.right[i - kLatency], 5e-3) << frequency << " Hz, frame " << i;
            in_power += double(in.left[i - kLatency]) * in.left[i - kLatency];
            out_power += double(out.left[i]) * out.left[i];
        }
        EXPECT_NEAR(std::sqrt(out_power / in_power), 1.0, 0.002) << frequency << " Hz";
    }
}

TEST(PitchShifter, ResetGivesAFreshShiftersOutput) {
    const Stereo in{orvella::test::programme_signal(9000, kRate, 5), orvella::test::programme_signal(9000, kRate, 6)};
    for (double semitones : {7.0, 0.0}) {
        PitchShifter fresh(semitones);
        const Stereo expected = run(fresh, in);
        PitchShifter used(semitones);
        // The used shifter is first fed swapped channels, then 77 extra frames, so reset must
        // clear both the history and the position within a frame.
        run(used, Stereo{in.right, in.left});
        for (int i = 0; i < 77; ++i) used.tick(0.3f, -0.2f);  // leave the quantum mid-way
        used.reset();
        const Stereo out = run(used, in);
        EXPECT_EQ(out.left, expected.left) << semitones;
        EXPECT_EQ(out.right, expected.right) << semitones;
    }
}

TEST(PitchShifter, NonFiniteInputEntersAsSilence) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    for (double semitones : {5.0, 0.0}) {
        PitchShifter clean(semitones), dirty(semitones);
        for (std::size_t i = 0; i < 12000; ++i) {
            const float x = float(0.3 * std::sin(0.01 * double(i)));
            // Every 997th frame gets NaN on the left and −infinity on the right. Exact equality
            // with a shifter fed zeros at those frames shows that nothing non-finite reaches the
            // internal state.
            const bool spoil = i % 997 == 0;
            const auto expected = clean.tick(spoil ? 0.0f : x, spoil ? 0.0f : -x);
            const auto got = dirty.tick(spoil ? kNaN : x, spoil ? -kInf : -x);
            ASSERT_EQ(got, expected) << semitones << " semitones, frame " << i;
        }
    }
}

}  // namespace
