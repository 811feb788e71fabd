// The shared building blocks: biquad design and state, LFO, delay line and smoothing formulas.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "analog_prototypes.h"
#include "dsp/biquad.h"
#include "dsp/delay_line.h"
#include "dsp/lfo.h"
#include "dsp/smoothing.h"
#include "orvella/airwindows/math.h"
#include "sine_measure.h"

namespace {

using orvella::dsp::BiquadState;
using orvella::dsp::Coefficients;
using orvella::dsp::DelayLine;
using orvella::dsp::FilterType;
using orvella::dsp::Lfo;
using orvella::dsp::LfoShape;
using orvella::test::Prototype;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// H(e^jw) of a designed biquad.
std::complex<double> design_response(const Coefficients& k, double frequency, double sample_rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency / sample_rate);
    return (k.b0 + k.b1 * z1 + k.b2 * z1 * z1) / (1.0 + k.a1 * z1 + k.a2 * z1 * z1);
}

struct DesignCase {
    FilterType type;
    double frequency, q, gain_db;
    orvella::test::Section expected;  // the prototype with q as a linear Q
};

// Every type against its analog prototype, including how each reads q: a resonance in dB for
// low- and high-pass, a linear Q (floored at 1e-9) for the others, ignored by the shelves.
const std::vector<DesignCase> kDesigns = {
    {FilterType::LowPass, 1000, 0, 0, {Prototype::LowPass, 1000, 1.0, 0}},
    {FilterType::LowPass, 3000, 6, 0, {Prototype::LowPass, 3000, std::pow(10.0, 6.0 / 20.0), 0}},
    {FilterType::HighPass, 500, 3, 0, {Prototype::HighPass, 500, std::pow(10.0, 3.0 / 20.0), 0}},
    {FilterType::HighPass, 2000, 0.7071, 0, {Prototype::HighPass, 2000, std::pow(10.0, 0.7071 / 20.0), 0}},
    {FilterType::BandPass, 2000, 2, 0, {Prototype::BandPass, 2000, 2, 0}},
    {FilterType::LowShelf, 700, 5, -6, {Prototype::LowShelf, 700, 1, -6}},
    {FilterType::HighShelf, 700, 0.1, 9, {Prototype::HighShelf, 700, 1, 9}},
    {FilterType::Peaking, 1000, 2, 9, {Prototype::Peaking, 1000, 2, 9}},
    {FilterType::Peaking, 1000, 0, 6, {Prototype::Peaking, 1000, 1e-9, 6}},
    {FilterType::Notch, 3000, 1, 0, {Prototype::Notch, 3000, 1, 0}},
    {FilterType::AllPass, 4000, 0.7, 0, {Prototype::AllPass, 4000, 0.7, 0}},
};

// Magnitude and phase: an all-pass (or any design) that came out as the identity would match
// the prototype's magnitude everywhere.
TEST(BiquadDesign, ResponseFollowsTheAnalogPrototype) {
    constexpr double kRate = 48000.0;
    for (const DesignCase& c : kDesigns) {
        const Coefficients k = Coefficients::design(c.type, c.frequency, c.q, c.gain_db, kRate);
        for (double f : {40.0, 300.0, 999.0, 2500.0, 7000.0, 16000.0, 23000.0}) {
            const std::complex<double> expected = orvella::test::prototype_response(c.expected, f, kRate);
            EXPECT_LE(std::abs(design_response(k, f, kRate) - expected), 1e-6 + 1e-5 * std::abs(expected))
                << "type " << int(c.type) << " at " << c.frequency << " Hz, q " << c.q << ", probe " << f << " Hz";
        }
    }
}

TEST(BiquadDesign, RunningStateMatchesTheDesign) {
    constexpr double kRate = 48000.0;
    for (const DesignCase& c : kDesigns) {
        const Coefficients k = Coefficients::design(c.type, c.frequency, c.q, c.gain_db, kRate);
        BiquadState state;
        auto run = [&](std::span<float> block) {
            for (float& x : block) x = orvella::dsp::tick_stage(state, k, x);
        };
        for (double f : {100.0, 2500.0, 12000.0}) {
            const double expected = orvella::test::prototype_magnitude(c.expected, f, kRate);
            EXPECT_NEAR(orvella::test::measured_gain(run, f, kRate), expected, 2e-4 + 2e-4 * expected)
                << "type " << int(c.type) << " at " << f << " Hz";
        }
    }
}

// The crossover pair is Butterworth (its 0.7071 is a linear Q, unlike design()'s low- and
// high-pass q), so two stages of each are a Linkwitz-Riley split: low and high in phase, adding
// back to unity gain at every frequency, the crossover included.
TEST(BiquadDesign, CrossoverPairsAreButterworthAndTwoStagesSumFlat) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double split : {40.0, 200.0, 1000.0, 3000.0, 6000.0, 16000.0}) {
            SCOPED_TRACE(testing::Message() << split << " Hz at " << rate);
            const Coefficients low = Coefficients::crossover_low(split, rate);
            const Coefficients high = Coefficients::crossover_high(split, rate);
            for (double f : {20.0, split / 2, split * 0.9, split, split * 1.1, split * 2, 0.45 * rate}) {
                const double q = orvella::dsp::kCrossoverQ;
                EXPECT_LE(std::abs(design_response(low, f, rate) -
                                   orvella::test::prototype_response({Prototype::LowPass, split, q, 0}, f, rate)),
                          1e-9);
                EXPECT_LE(std::abs(design_response(high, f, rate) -
                                   orvella::test::prototype_response({Prototype::HighPass, split, q, 0}, f, rate)),
                          1e-9);
                const std::complex<double> l = design_response(low, f, rate), h = design_response(high, f, rate);
                EXPECT_NEAR(std::abs(l * l + h * h), 1.0, 1e-4) << "probe " << f << " Hz";
            }
        }
    }
}

TEST(BiquadDesign, BandEdgesGiveTheIdentityOrSilence) {
    const Coefficients identity = Coefficients::identity();
    const Coefficients silent = Coefficients::silent();
    struct Case {
        FilterType type;
        Coefficients at_nyquist_or_above;
        Coefficients at_zero_or_below;
    };
    const Case cases[] = {
        {FilterType::LowPass, identity, silent},  {FilterType::HighPass, silent, identity},
        {FilterType::BandPass, silent, silent},   {FilterType::LowShelf, identity, identity},
        {FilterType::HighShelf, identity, identity}, {FilterType::Peaking, identity, identity},
        {FilterType::Notch, identity, identity},  {FilterType::AllPass, identity, identity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(Coefficients::design(c.type, 24000, 1, 6, 48000), c.at_nyquist_or_above);
        EXPECT_EQ(Coefficients::design(c.type, 30000, 1, 6, 48000), c.at_nyquist_or_above);
        EXPECT_EQ(Coefficients::design(c.type, 20000, 1, 6, 22050), c.at_nyquist_or_above);
        EXPECT_EQ(Coefficients::design(c.type, 0, 1, 6, 48000), c.at_zero_or_below);
        EXPECT_EQ(Coefficients::design(c.type, -5, 1, 6, 48000), c.at_zero_or_below);
        EXPECT_EQ(Coefficients::design(c.type, kNaN, 1, 6, 48000), identity);
        EXPECT_EQ(Coefficients::design(c.type, 1000, 1, 6, kNaN), identity);
    }
    // Just below half the rate the design is an ordinary one.
    const Coefficients near = Coefficients::design(FilterType::HighPass, 20000, 1, 0, 44100);
    EXPECT_NE(near, silent);
    EXPECT_NE(near, identity);
}

TEST(BiquadState, BlowUpOutputsZeroAndRestartsFromSilence) {
    const Coefficients huge{1e300, 0, 0, 0, 0};
    BiquadState state;
    EXPECT_EQ(state.tick(huge, 1.0), 1e300);
    EXPECT_EQ(state.tick(huge, 1e10), 0.0);  // overflows to infinity
    EXPECT_EQ(state.x1, 0.0);
    EXPECT_EQ(state.x2, 0.0);
    EXPECT_EQ(state.y1, 0.0);
    EXPECT_EQ(state.y2, 0.0);
    const Coefficients echo{0, 1, 0, 0, 0};  // y = previous x
    EXPECT_EQ(state.tick(echo, 0.5), 0.0);   // nothing left of the blown-up history
    EXPECT_EQ(state.tick(echo, 0.0), 0.5);
}

TEST(BiquadState, StagesTakeNonFiniteInputAsSilence) {
    const Coefficients k = Coefficients::design(FilterType::LowPass, 1000, 0, 0, 48000);
    BiquadState a, b;
    for (float x : {0.5f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), 0.25f}) {
        const float y = orvella::dsp::tick_stage(a, k, x);
        EXPECT_EQ(y, orvella::dsp::tick_stage(b, k, std::isfinite(x) ? x : 0.0f));
    }
}

TEST(Lfo, ShapesFollowThePhase) {
    Lfo square{.rate = 12000, .shape = LfoShape::Square};
    square.prepare(48000);  // increment 0.25
    std::vector<double> values;
    for (int i = 0; i < 8; ++i) {
        values.push_back(square.value());
        square.advance();
    }
    EXPECT_EQ(values, (std::vector<double>{0, 1, -1, -1, 0, 1, -1, -1}));

    Lfo triangle{.shape = LfoShape::Triangle};
    const std::pair<double, double> points[] = {{0, 0}, {0.125, 0.5}, {0.25, 1}, {0.5, 0}, {0.75, -1}, {0.875, -0.5}};
    for (auto [phase, value] : points) {
        triangle.phase = phase;
        EXPECT_DOUBLE_EQ(triangle.value(), value) << phase;
    }

    Lfo sine{.shape = LfoShape::Sine};
    for (double phase : {0.0, 0.1, 0.25, 0.6, 0.9}) {
        sine.phase = phase;
        EXPECT_EQ(sine.value(), orvella::airwindows::math::sin(2.0 * std::numbers::pi * phase));
        EXPECT_NEAR(sine.value(), std::sin(2.0 * std::numbers::pi * phase), 1e-15);
    }
}

TEST(Lfo, RateChangesKeepThePhaseAndZeroHoldsStill) {
    Lfo lfo{.rate = 0.3 * 48000};
    lfo.set_rate(lfo.rate, 0.0);  // before prepare only the rate is stored
    EXPECT_EQ(lfo.increment, 0.0);
    lfo.prepare(48000);
    for (int i = 0; i < 4; ++i) lfo.advance();  // 0.3, 0.6, 0.9, then 1.2 wraps to 0.2
    EXPECT_NEAR(lfo.phase, 0.2, 1e-12);
    lfo.set_rate(0.0, 48000);
    const double held = lfo.phase;
    for (int i = 0; i < 10; ++i) lfo.advance();
    EXPECT_EQ(lfo.phase, held);
    lfo.reset();
    EXPECT_EQ(lfo.phase, 0.0);
}

TEST(DelayLine, ReadsBackWhatWasWritten) {
    DelayLine line;
    line.resize(8);
    for (int i = 1; i <= 5; ++i) {
        line.write(float(i));
        EXPECT_EQ(line.read(0.0), float(i));  // the sample just written
        line.advance();
    }
    // Write index is 5; samples 1..5 sit at 0..4. Whole and fractional delays measured from it.
    EXPECT_EQ(line.read(1.0), 5.0f);
    EXPECT_EQ(line.read(3.0), 3.0f);
    EXPECT_EQ(line.read(2.5), 3.5f);
    // Delays beyond L - 2 read L - 2 back; negative and NaN ones read at the write index.
    EXPECT_EQ(line.read(100.0), line.read(6.0));
    EXPECT_EQ(line.read(-3.0), line.read(0.0));
    EXPECT_EQ(line.read(kNaN), line.read(0.0));
}

// Two reads with the same neighbours and position: one interpolates in double precision, the
// other in single; the echo's output depends on which.
TEST(DelayLine, SingleReadInterpolatesInFloats) {
    DelayLine line;
    line.resize(8);
    const float older = 0.1f, newer = 0.7f;
    line.write(older);
    line.advance();
    line.write(newer);
    const double delay = 0.25;  // between newer (0 back) and older (1 back); an exact fraction
    const double frac = 1.0 - delay;
    const float in_double = float(double(older) * (1.0 - frac) + double(newer) * frac);
    const float in_single = older * (1.0f - float(frac)) + newer * float(frac);
    ASSERT_NE(in_double, in_single);
    EXPECT_EQ(line.read(delay), in_double);
    EXPECT_EQ(line.read_single(delay), in_single);
    EXPECT_EQ(line.read_single(1.0), older);
    EXPECT_EQ(line.read_single(100.0), line.read(6.0));
}

TEST(DelayLine, StoresNonFiniteAsSilenceAndWraps) {
    DelayLine line;
    line.resize(3);
    line.write(std::numeric_limits<float>::infinity());
    EXPECT_EQ(line.read(0.0), 0.0f);
    for (int i = 0; i < 3; ++i) line.advance();
    EXPECT_EQ(line.write_index(), 0u);
    line.write(2.0f);
    line.clear();
    EXPECT_EQ(line.read(0.0), 0.0f);
    line.resize(0);
    EXPECT_EQ(line.length(), 2u);  // the shortest line an interpolated read fits in
}

TEST(Smoothing, CoefficientsFollowTheirTimes) {
    EXPECT_EQ(orvella::dsp::gain_smoother_coef(0.01, 48000), float(1.0 - std::exp(-1.0 / 480.0)));
    EXPECT_EQ(orvella::dsp::gain_smoother_coef(0.0, 48000), 1.0f);
    EXPECT_EQ(orvella::dsp::gain_smoother_coef(0.01, 0.0), 1.0f);
    EXPECT_EQ(orvella::dsp::gain_smoother_coef(kNaN, 48000), 1.0f);
    EXPECT_EQ(orvella::dsp::peak_follower_coef(0.01, 48000, 0.001), std::exp(-1.0 / 480.0));
    EXPECT_EQ(orvella::dsp::peak_follower_coef(0.0, 48000, 0.001), std::exp(-1.0 / 48.0));
}

}  // namespace
