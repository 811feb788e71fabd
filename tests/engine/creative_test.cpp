// "shimmer-reverb", "frequency-shifter" and "beat-repeat": the shifter's direction, image
// rejection and exact delay; the repeat's loop positions and slice lengths; the shimmer as its
// embedded reverb plus an octave-up feedback that re-enters 128 frames after it left.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "effects/reverb.h"
#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::ParamMap;

constexpr double kRate = 48000.0;

// Builds a kind through the factory and prepares it at 48 kHz for up to 512 frames per call.
// EXPECT_NE does not stop the test, so a null insert would crash at prepare().
std::unique_ptr<orvella::Insert> prepared(const std::string& kind, const ParamMap& params = {}) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    insert->prepare(kRate, 512);
    return insert;
}

// Takes the channels by value, processes them in `block`-frame calls, and returns the processed
// copy.
std::vector<std::vector<float>> run(orvella::Insert& insert, std::vector<std::vector<float>> channels,
                                    std::size_t block = 512) {
    orvella::test::run_insert(insert, channels, block);
    return channels;
}

std::vector<float> sine(std::size_t frames, double frequency, double amplitude = 0.5) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / kRate));
    return out;
}

// Amplitude of the component at a frequency (whole hertz) over whole seconds from `from` on.
double amplitude_at(const std::vector<float>& x, double frequency, std::size_t from) {
    // The window is cut to whole seconds, so any whole-hertz frequency completes a whole number of
    // cycles and the single DFT bin does not leak. A 3 s signal from frame 4800 uses n = 96000 (2
    // s).
    const std::size_t n = (x.size() - from) / std::size_t(kRate) * std::size_t(kRate);
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += double(x[from + i]) * std::polar(1.0, -2.0 * std::numbers::pi * frequency * double(i) / kRate);
    // Doubling |sum|/n converts the one-sided bin into the peak amplitude of a real sinusoid.
    return 2.0 * std::abs(sum) / double(n);
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

// ---- frequency shifter ----

// Magnitude of the 65-tap Hamming-windowed Hilbert transformer at a frequency. A shifted sine of
// amplitude A comes out as A (1 + |G|) / 2 at the shifted frequency and A (1 - |G|) / 2 at the
// mirror image, so |G| decides both the level and the image rejection.
double hilbert_magnitude(double frequency) {
    std::complex<double> g = 0.0;
    // Only odd taps are summed, since even taps of this transformer are zero. The centre sits at k
    // = 32, which matches the shifter's 32-frame latency.
    for (int k = 1; k < 65; k += 2) {
        const double h = 2.0 / (std::numbers::pi * (k - 32)) * (0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * k / 64.0));
        g += h * std::polar(1.0, -2.0 * std::numbers::pi * frequency / kRate * k);
    }
    return std::abs(g);
}

TEST(FrequencyShifter, MovesEveryFrequencyByTheShiftAndRejectsTheImage) {
    const struct {
        double shift, input, min_rejection_db;
    } cases[] = {{100.0, 1000.0, 30.0}, {-100.0, 1000.0, 30.0}, {1000.0, 5000.0, 60.0}, {-2000.0, 8000.0, 60.0},
                 {300.0, 200.0, 0.0}};
    const double amplitude = 0.5;
    for (const auto& c : cases) {
        auto shifter = prepared("frequency-shifter", {{"shift", c.shift}});
        const std::vector<float> in = sine(3 * std::size_t(kRate), c.input, amplitude);
        const auto out = run(*shifter, {in, in});
        // The first 4800 frames (100 ms) are skipped so the 32-frame delay and filter start-up
        // stay out of the measurement.
        const double wanted = amplitude_at(out[0], c.input + c.shift, 4800);
        const double image = amplitude_at(out[0], std::fabs(c.input - c.shift), 4800);
        const double g = hilbert_magnitude(c.input);
        std::printf("%+.0f Hz on %.0f Hz: %.4f at %.0f Hz, image %.1f dB below\n", c.shift, c.input, wanted,
                    c.input + c.shift, db(wanted / image));
        EXPECT_NEAR(wanted, amplitude * (1.0 + g) / 2.0, 1e-3) << c.shift << " Hz on " << c.input;
        EXPECT_NEAR(image, amplitude * std::fabs(1.0 - g) / 2.0, 1e-3) << c.shift << " Hz on " << c.input;
        EXPECT_GT(db(wanted / image), c.min_rejection_db) << c.shift << " Hz on " << c.input;
        EXPECT_EQ(out[1], out[0]) << "both channels see the same oscillator";
    }
}

TEST(FrequencyShifter, NoShiftOrNoMixIsAnExactDelayOf32Frames) {
    const std::vector<float> left = orvella::test::programme_signal(9000, kRate, 1);
    const std::vector<float> right = orvella::test::programme_signal(9000, kRate, 2);
    // Shift 0 at any mix, or any shift at mix 0, must reduce to a plain delay. Shift 0 appears at
    // the default mix as well as at 0.37.
    const ParamMap cases[] = {{{"shift", 0.0}}, {{"shift", 0.0}, {"mix", 0.37}}, {{"shift", 0.0}, {"mix", 0.0}},
                              {{"shift", 740.0}, {"mix", 0.0}}, {{"shift", -2000.0}, {"mix", 0.0}}};
    for (const ParamMap& params : cases) {
        auto shifter = prepared("frequency-shifter", params);
        EXPECT_EQ(shifter->latency_frames(), 32u);
        // Calls of 100 frames do not align with the 512 used at prepare, so the delay line is
        // crossed at arbitrary points.
        const auto out = run(*shifter, {left, right}, 100);
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(out[0][i], i < 32 ? 0.0f : left[i - 32]) << i;
            ASSERT_EQ(out[1][i], i < 32 ? 0.0f : right[i - 32]) << i;
        }
    }
}

TEST(FrequencyShifter, ParametersAreClampedAndRounded) {
    const std::vector<float> in = orvella::test::programme_signal(4000, kRate, 3);
    auto output = [&](const ParamMap& params) { return run(*prepared("frequency-shifter", params), {in})[0]; };
    // 3000 Hz must behave exactly like 2000 Hz, and NaN like the default, which is shown equal to
    // a 100 Hz shift.
    EXPECT_EQ(output({{"shift", 3000.0}}), output({{"shift", 2000.0}}));
    EXPECT_EQ(output({{"shift", NAN}}), output({}));
    EXPECT_EQ(output({{"shift", 100.0}}), output({}));
    EXPECT_EQ(output({{"mix", 7.0}}), output({{"mix", 1.0}}));
    // The difference between the two shifts is below float precision near 100, so both round to
    // the same stored value.
    EXPECT_EQ(output({{"shift", 100.00000001}}), output({{"shift", 100.0}})) << "stored as a 32-bit float";

    auto shifter = prepared("frequency-shifter");
    // set_parameter() reports true for a known key even when the value is clamped, and false only
    // for an unknown key.
    EXPECT_TRUE(shifter->set_parameter("shift", 2500.0));
    EXPECT_TRUE(shifter->set_parameter("mix", INFINITY));
    EXPECT_FALSE(shifter->set_parameter("frequency", 1.0));
    // The last run compares against shift 2000 at the default mix. This shows the out-of-range
    // 2500 was clamped, and that an infinite mix gives the default mix's output.
    EXPECT_EQ(run(*shifter, {in})[0], output({{"shift", 2000.0}}));
}

// ---- beat repeat ----

std::vector<float> ramp(std::size_t frames) {
    std::vector<float> out(frames);
    // Every frame gets a distinct, exactly representable, nonzero value, so any frame replayed
    // from the wrong place shows up in an exact comparison.
    for (std::size_t i = 0; i < frames; ++i) out[i] = float(i + 1) / 65536.0f;
    return out;
}

TEST(BeatRepeat, SwitchedOnAtPrepareLoopsTheFirstSliceOnceRecorded) {
    const std::vector<float> in = ramp(30000);
    // The same behaviour is checked whether "active" is given at construction or set after
    // prepare.
    for (bool through_set_parameter : {false, true}) {
        auto repeat = through_set_parameter ? prepared("beat-repeat") : prepared("beat-repeat", {{"active", 1.0}});
        if (through_set_parameter) {
            ASSERT_TRUE(repeat->set_parameter("active", 1.0));
        }
        const auto out = run(*repeat, {in, in}, 333);
        // 125 ms at 48 kHz is 6000 frames: they pass while they are recorded, then loop.
        for (std::size_t i = 0; i < in.size(); ++i) {
            // At frame 5999 the slice's last frame is being recorded, and the output already
            // replays in[0] there. So for i = 6000 the output is in[1], and so on modulo 6000.
            const float expected = i < 5999 ? in[i] : in[(i - 5999) % 6000];
            ASSERT_EQ(out[0][i], expected) << i;
            ASSERT_EQ(out[1][i], expected) << i;
        }
    }
}

TEST(BeatRepeat, SwitchesAtTheNextBoundaryWhenTheRoundedValueReachesOneHalf) {
    const std::vector<float> in = ramp(4000);
    const struct {
        double active;
        bool on;
    } cases[] = {{0.4999999, false}, {0.49999999, true}, {0.5, true}, {NAN, false}};
    for (const auto& c : cases) {
        auto repeat = prepared("beat-repeat", {{"sliceMs", 10.0}});  // 480 frames
        // The first 200 frames run before the parameter change, so the switch lands inside a call.
        // The next boundary, at 256, is a multiple of 128 frames.
        std::vector<std::vector<float>> first{{in.begin(), in.begin() + 200}};
        first = run(*repeat, first);
        ASSERT_TRUE(repeat->set_parameter("active", c.active));
        std::vector<std::vector<float>> second{{in.begin() + 200, in.end()}};
        second = run(*repeat, second);
        std::vector<float> out = first[0];
        out.insert(out.end(), second[0].begin(), second[0].end());
        for (std::size_t i = 0; i < in.size(); ++i) {
            // On from the boundary at 256; the slice (frames 0..479) is complete at frame 479.
            const float expected = !c.on || i < 479 ? in[i] : in[(i - 479) % 480];
            ASSERT_EQ(out[i], expected) << c.active << " at " << i;
        }
    }
}

TEST(BeatRepeat, ANewSliceLengthCapturesANewSliceAtTheNextBoundary) {
    const std::vector<float> in = ramp(20000);
    auto repeat = prepared("beat-repeat", {{"active", 1.0}, {"sliceMs", 10.0}});
    std::vector<std::vector<float>> first{{in.begin(), in.begin() + 3000}};
    first = run(*repeat, first, 128);
    // The change comes after 3000 frames, and the next 128-frame boundary is 3072.
    ASSERT_TRUE(repeat->set_parameter("sliceMs", 20.0));  // 960 frames, from the boundary at 3072
    std::vector<std::vector<float>> second{{in.begin() + 3000, in.end()}};
    second = run(*repeat, second, 77);
    std::vector<float> out = first[0];
    out.insert(out.end(), second[0].begin(), second[0].end());
    // Up to the boundary, the old 480-frame slice keeps looping.
    for (std::size_t i = 479; i < 3072; ++i) ASSERT_EQ(out[i], in[(i - 479) % 480]) << i;
    // The 960 most recent input frames at the boundary, the boundary's own frame last.
    for (std::size_t i = 3072; i < in.size(); ++i) ASSERT_EQ(out[i], in[3072 - 959 + (i - 3072) % 960]) << i;
}

TEST(BeatRepeat, MixesTheSliceWithTheInputAndOffPassesItUnchanged) {
    const std::vector<float> in = orvella::test::programme_signal(5000, kRate, 4);
    // With the default settings the effect is off and the output equals the input exactly.
    EXPECT_EQ(run(*prepared("beat-repeat"), {in})[0], in);

    auto repeat = prepared("beat-repeat", {{"active", 1.0}, {"sliceMs", 10.0}, {"mix", 0.25}});
    const auto out = run(*repeat, {in})[0];
    const double m = 0.25;
    for (std::size_t i = 479; i < in.size(); ++i)
        ASSERT_EQ(out[i], float(in[(i - 479) % 480] * m + in[i] * (1.0 - m))) << i;

    auto refused = prepared("beat-repeat");
    // "slice" is not a key (the key is "sliceMs"), so it is refused.
    EXPECT_FALSE(refused->set_parameter("slice", 1.0));
    EXPECT_EQ(refused->latency_frames(), 0u);
}

// A non-finite sample would replay in every repetition of the slice; it is recorded as silence.
TEST(BeatRepeat, NonFiniteInputIsRecordedAsSilence) {
    std::vector<float> in = ramp(3000);
    in[100] = NAN;
    in[200] = INFINITY;
    auto repeat = prepared("beat-repeat", {{"active", 1.0}, {"sliceMs", 10.0}});
    const auto out = run(*repeat, {in, in});
    for (std::size_t i = 479; i < in.size(); ++i) {
        const std::size_t source = (i - 479) % 480;
        // The looped replay shows 0.0 at the slice positions that held NaN and infinity.
        const float expected = (source == 100 || source == 200) ? 0.0f : in[source];
        ASSERT_EQ(out[0][i], expected) << i;
        ASSERT_EQ(out[1][i], expected) << i;
    }
}

// ---- shimmer reverb ----

orvella::effects::ReverbPreset shimmer_preset(double decay) {
    // The third field is the decay, which the test varies. The rest of the shimmer's preset is
    // fixed here.
    return {1, 0.5, decay, 0.4, 0.85, 0.02, 80.0, 12000.0, 0.4, 0.6, 1.0, 0.3, 0.0};
}

// Without pitched feedback the shimmer is its reverb (type 1, the shimmer's preset, its "size"
// as "roomSize") mixed with the input.
TEST(ShimmerReverb, WithoutShimmerIsItsReverbMixedDryWet) {
    const std::vector<float> left = orvella::test::programme_signal(20000, kRate, 5);
    const std::vector<float> right = orvella::test::programme_signal(20000, kRate, 6);
    const struct {
        ParamMap shimmer;
        ParamMap reverb;
        double decay, mix;
    } cases[] = {
        {{{"shimmer", 0.0}}, {{"roomSize", 3.0}}, 2.5, 0.4},
        {{{"shimmer", 0.0}, {"size", 2.0}, {"mix", 0.8}}, {{"roomSize", 2.0}}, 2.5, 0.8},
        {{{"shimmer", 0.0}, {"size", 0.3}, {"decay", 20.0}}, {{"roomSize", 0.3}}, 8.0, 0.4},
    };
    for (const auto& c : cases) {
        // The reference reverb gets "roomSize" from the shimmer's "size" (3.0 when size is not
        // given). A "decay" given to the shimmer is passed on unchanged.
        ParamMap reverb_params = c.reverb;
        if (auto it = c.shimmer.find("decay"); it != c.shimmer.end()) reverb_params.insert(*it);
        orvella::effects::ReverbInsert reverb("shimmer-reverb", reverb_params, shimmer_preset(c.decay));
        reverb.prepare(kRate, 128);
        const auto network = run(reverb, {left, right}, 128);
        // The reference runs in 128-frame calls and the shimmer in 300-frame calls. A bitwise
        // match therefore also rules out any dependence on how the shimmer is called.
        const auto out = run(*prepared("shimmer-reverb", c.shimmer), {left, right}, 300);
        // The dry and wet factors are rounded to float before mixing, so the expectation uses the
        // same float arithmetic as the effect must.
        const float wet = float(c.mix), dry = float(1.0 - c.mix);
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(out[0][i], left[i] * dry + network[0][i] * wet) << i;
            ASSERT_EQ(out[1][i], right[i] * dry + network[1][i] * wet) << i;
        }
    }
}

// The reverb's output (its own dry share included) leaves through the shifter, whose latency is
// 2176 frames, and re-enters 128 frames later: nothing of it can reach the output earlier.
TEST(ShimmerReverb, PitchedFeedbackReentersAfterTheShifterAndOneChunk) {
    std::vector<float> in(8000, 0.0f);
    in[0] = 1.0f;
    // An impulse through a plain shimmer (shimmer 0) and a default one. The first frame where they
    // differ is where the pitched feedback first arrives.
    const auto plain = run(*prepared("shimmer-reverb", {{"shimmer", 0.0}}), {in, in}, 200);
    const auto shimmer = run(*prepared("shimmer-reverb"), {in, in}, 200);
    std::size_t first = 0;
    while (first < in.size() && shimmer[0][first] == plain[0][first]) ++first;
    // The lower bound is the shifter's 2176 frames plus one 128-frame chunk. The upper bound
    // allows up to 2048 frames more for the feedback to become audible.
    EXPECT_GE(first, 2176u + 128u);
    EXPECT_LT(first, 2176u + 128u + 2048u);
}

// A held tone gains an octave above it that the plain reverb does not have.
TEST(ShimmerReverb, AddsTheOctaveAbove) {
    const std::vector<float> tone = sine(4 * std::size_t(kRate), 500.0, 0.3);
    const auto plain = run(*prepared("shimmer-reverb", {{"shimmer", 0.0}}), {tone, tone});
    const auto shimmer = run(*prepared("shimmer-reverb", {{"shimmer", 0.6}}), {tone, tone});
    // The first second is skipped so the reverb and the feedback have built up before 1 kHz is
    // measured.
    const std::size_t from = std::size_t(kRate);
    const double octave_plain = amplitude_at(plain[0], 1000.0, from);
    const double octave_shimmer = amplitude_at(shimmer[0], 1000.0, from);
    std::printf("1 kHz over a 500 Hz tone: %.1f dB plain, %.1f dB with shimmer 0.6\n", db(octave_plain),
                db(octave_shimmer));
    // The shimmer must raise the 1 kHz component by more than 20 dB over the plain reverb.
    EXPECT_GT(db(octave_shimmer / octave_plain), 20.0);
}

TEST(ShimmerReverb, TakesNoParameterAfterConstruction) {
    auto shimmer = prepared("shimmer-reverb");
    for (const char* key : {"mix", "size", "decay", "shimmer", "wet", "dry", "roomSize"})
        EXPECT_FALSE(shimmer->set_parameter(key, 0.5)) << key;
    EXPECT_EQ(shimmer->latency_frames(), 0u);
    EXPECT_EQ(shimmer->name(), "shimmer-reverb");

    // Before prepare nothing happens.
    auto fresh = orvella::build_insert("shimmer-reverb", {});
    const std::vector<float> in = orvella::test::programme_signal(500, kRate, 7);
    EXPECT_EQ(run(*fresh, {in, in})[0], in);
}

}  // namespace
