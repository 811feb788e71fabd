// "compressor" and "de-esser": the static curve and knee, attack and release timing, latency,
// and the de-esser's band split.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/compressor.h"
#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::ParamMap;
using orvella::dsp::Compressor;
using orvella::dsp::Curve;

constexpr double kRate = 48000.0;

double to_db(double x) { return 20.0 * std::log10(x); }

std::unique_ptr<orvella::Insert> build(const std::string& kind, const ParamMap& params = {}) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    return insert;
}

// The same signal on both channels through an insert, returning channel 0.
std::vector<float> run_dual(orvella::Insert& insert, const std::vector<float>& signal, std::size_t block = 256) {
    std::vector<std::vector<float>> channels{signal, signal};
    orvella::test::run_insert(insert, channels, block);
    return channels[0];
}

std::vector<float> constant(std::size_t frames, float level) { return std::vector<float>(frames, level); }

TEST(Compressor, LatencyIsTheLookAheadAndTheDelayOfAnImpulse) {
    const std::pair<double, std::size_t> cases[] = {{48000, 288}, {44100, 265}, {96000, 576}, {0, 288}};
    for (const char* kind : {"compressor", "de-esser"}) {
        for (auto [rate, latency] : cases) {
            auto insert = build(kind);
            EXPECT_EQ(insert->latency_frames(), 0u) << kind;
            insert->prepare(rate, 512);
            EXPECT_EQ(insert->latency_frames(), latency) << kind << " at " << rate;

            std::vector<float> impulse(2000, 0.0f);
            impulse[0] = 0.01f;
            const std::vector<float> out = run_dual(*insert, impulse, 512);
            std::size_t first = 0;
            while (first < out.size() && out[first] == 0.0f) ++first;
            EXPECT_EQ(first, latency) << kind << " at " << rate;
        }
    }
}

// Hard knee: the textbook curve, in dB, plus the automatic make-up taken from the curve's
// output at full scale.
TEST(Compressor, HardKneeStaticCurve) {
    const double threshold = -20.0, ratio = 4.0;
    auto insert = build("compressor", {{"threshold", threshold}, {"knee", 0}, {"ratio", ratio}, {"attack", 0},
                                       {"release", 0}});
    insert->prepare(kRate, 512);
    auto curve_db = [&](double in_db) { return in_db < threshold ? in_db : threshold + (in_db - threshold) / ratio; };
    const double makeup_db = -0.6 * curve_db(0.0);
    for (double in_db : {-60.0, -30.0, -20.5, -20.0, -12.0, -3.0, 0.0, 6.0}) {
        const float level = static_cast<float>(std::pow(10.0, in_db / 20.0));
        insert->reset();
        const std::vector<float> out = run_dual(*insert, constant(1000, level));
        const double gain_db = to_db(out.back() / level);
        EXPECT_NEAR(gain_db, curve_db(in_db) - in_db + makeup_db, 1e-4) << in_db << " dB in";
    }
}

TEST(Compressor, HardKneeLeavesLevelsBelowTheThresholdExactly) {
    const Curve curve = Curve::make(-20, 0, 4);
    for (double x : {1e-9, 0.001, 0.05, 0.0999}) EXPECT_EQ(curve.target_gain(x), 1.0) << x;
    EXPECT_EQ(curve.target_gain(0.0), 1.0);
    EXPECT_EQ(curve.target_gain(-1.0), 1.0);
    EXPECT_EQ(curve.knee_m, 5.0);
}

// Soft knee: unity up to the threshold, a slope that bends smoothly from 1 to 1/ratio across
// the knee, and exactly 1/ratio above it.
TEST(Compressor, SoftKneeBendsFromUnityToTheRatio) {
    const struct {
        double threshold, knee, ratio;
    } cases[] = {{-24, 30, 12}, {-30, 6, 4}, {-10, 20, 2}, {-40, 10, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threshold << " dB, knee " << c.knee << ", ratio " << c.ratio);
        const Curve curve = Curve::make(c.threshold, c.knee, c.ratio);
        auto out_db = [&](double in_db) { return to_db(curve.output(std::pow(10.0, in_db / 20.0))); };
        auto slope = [&](double in_db) { return (out_db(in_db + 0.001) - out_db(in_db)) / 0.001; };
        const double top = c.threshold + c.knee;

        EXPECT_EQ(curve.target_gain(std::pow(10.0, (c.threshold - 1) / 20.0)), 1.0);
        EXPECT_NEAR(slope(c.threshold + 1e-6), 1.0, 1e-3);
        EXPECT_NEAR(slope(top - 0.001), 1.0 / c.ratio, 0.01 / c.ratio);
        EXPECT_NEAR(slope(top + 1.0), 1.0 / c.ratio, 1e-6);
        EXPECT_NEAR(slope(top + 20.0), 1.0 / c.ratio, 1e-6);
        // Continuous, never louder than the input and never rising less than the ratio allows.
        double previous_slope = 1.0 + 1e-6;
        for (double in_db = c.threshold; in_db < top + 10.0; in_db += 0.25) {
            EXPECT_LE(out_db(in_db), in_db + 1e-9);
            const double s = slope(in_db);
            EXPECT_LE(s, previous_slope + 1e-3) << in_db;
            EXPECT_GE(s, 1.0 / c.ratio - 1e-3) << in_db;
            previous_slope = s;
        }
        EXPECT_NEAR(out_db(top - 1e-9), out_db(top), 1e-6);
    }
}

TEST(Compressor, RatioOutsideItsRange) {
    EXPECT_EQ(Curve::make(-20, 6, 25).slope, 0.05);
    EXPECT_EQ(Curve::make(-20, 6, 0.5).slope, 1.0);
    Compressor compressor("compressor", -24, 30, 12, 0.003, 0.25, 1.0f);
    ASSERT_TRUE(compressor.set_parameter("ratio", 25));
    EXPECT_EQ(compressor.ratio(), 20.0);
}

TEST(Compressor, DefaultsSettleToTheFourTenthsPowerOfTheCurve) {
    auto insert = build("compressor");
    insert->prepare(kRate, 512);
    const std::vector<float> out = run_dual(*insert, constant(96000, 1.0f));
    const Curve curve = Curve::make(-24, 30, 12);
    // The 32-bit smoothed gain stops a few ulps short of its target.
    EXPECT_NEAR(out.back(), std::pow(curve.output(1.0), 0.4), 1e-5);
}

// The smoothed gain is a one-pole move towards its target: after the attack (release) time it
// has covered all but 1/e of the way.
TEST(Compressor, AttackAndReleaseTiming) {
    const double attack = 0.01, release = 0.1;
    auto insert = build("compressor",
                        {{"threshold", -20}, {"knee", 0}, {"ratio", 10}, {"attack", attack}, {"release", release}});
    insert->prepare(kRate, 512);
    const std::size_t lookahead = insert->latency_frames();
    const float quiet = 0.01f, loud = 1.0f;
    const std::size_t step_up = 4800, step_down = 4800 + 48000;
    std::vector<float> input(step_down + 48000, quiet);
    std::fill(input.begin() + step_up, input.begin() + step_down, loud);
    const std::vector<float> out = run_dual(*insert, input, 512);

    // The gain at frame n follows the undelayed input and scales the input of lookahead frames
    // before; the make-up is divided out.
    auto gain = [&](std::size_t n) { return out[n] / input[n - lookahead]; };
    const double makeup = gain(step_up - 1);  // quiet is below the threshold: only make-up
    auto smoothed = [&](std::size_t n) { return gain(n) / makeup; };
    const double target = std::pow(10.0, (-20.0 + 20.0 / 10.0) / 20.0);  // 0 dB in, ratio 10 over -20 dB

    EXPECT_NEAR(smoothed(step_down - 1), target, 1e-5);
    const double attack_left = (smoothed(step_up + std::size_t(attack * kRate) - 1) - target) / (1.0 - target);
    EXPECT_NEAR(attack_left, std::exp(-1.0), 0.005);
    const double release_left = (1.0 - smoothed(step_down + std::size_t(release * kRate) - 1)) / (1.0 - target);
    EXPECT_NEAR(release_left, std::exp(-1.0), 0.005);
}

// One detector for both channels, fed by the louder one: a quiet channel beside a loud one is
// turned down exactly as much as the loud one, whichever side the loud one is on.
TEST(Compressor, ChannelsShareTheGainOfTheLouderOne) {
    const float quiet = 0.01f;
    std::vector<float> loud(9600, 0.0f);
    std::fill(loud.begin() + 1000, loud.begin() + 6000, 1.0f);
    std::vector<std::vector<float>> alone{loud};
    auto reference = build("compressor");
    reference->prepare(kRate, 256);
    orvella::test::run_insert(*reference, alone, 256);

    for (std::size_t loud_side : {0u, 1u}) {
        std::vector<std::vector<float>> channels{constant(9600, quiet), constant(9600, quiet)};
        channels[loud_side] = loud;
        auto insert = build("compressor");
        insert->prepare(kRate, 256);
        orvella::test::run_insert(*insert, channels, 256);
        const std::size_t quiet_side = 1 - loud_side;
        const std::size_t lookahead = insert->latency_frames();
        EXPECT_EQ(channels[loud_side], alone[0]) << "loud on " << loud_side;
        // Over the loud stretch the loud output is the total gain itself.
        for (std::size_t n = lookahead + 1000; n < lookahead + 6000; ++n) {
            ASSERT_EQ(channels[quiet_side][n], quiet * alone[0][n]) << "loud on " << loud_side << ", frame " << n;
        }
        EXPECT_LT(channels[quiet_side][lookahead + 5000], 0.5f * channels[quiet_side][lookahead + 500]);
    }
}

TEST(Compressor, SilenceGivesSilenceAndTheGainDriftsBack) {
    Compressor compressor("compressor", -24, 30, 12, 0.003, 0.25, 1.0f);
    compressor.prepare(kRate, 512);
    orvella::AudioBuffer buffer(2, 4800);
    for (std::size_t c = 0; c < 2; ++c)
        for (float& x : buffer.channel_mut(c)) x = 1.0f;
    compressor.process(buffer, 0, 4800);
    const double pulled = compressor.gain();
    ASSERT_LT(pulled, 0.5);

    buffer.silence();
    compressor.process(buffer, 0, 4800);  // flushes the look-ahead
    buffer.silence();
    compressor.process(buffer, 0, 4800);
    for (float x : buffer.channel(0)) ASSERT_EQ(x, 0.0f);
    const double k = 1.0 - std::exp(-1.0 / (0.25 * kRate));
    EXPECT_NEAR(1.0 - compressor.gain(), (1.0 - pulled) * std::pow(1.0 - k, 9600), 1e-4);
}

TEST(Compressor, MakeupGainScalesTheOutput) {
    const std::vector<float> signal = orvella::test::programme_signal(9600, kRate, 1);
    auto plain = build("compressor");
    auto boosted = build("compressor", {{"makeupGain", 6}});
    plain->prepare(kRate, 512);
    boosted->prepare(kRate, 512);
    const std::vector<float> a = run_dual(*plain, signal), b = run_dual(*boosted, signal);
    const float factor = static_cast<float>(std::pow(10.0, 6.0 / 20.0));
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b[i], a[i] * factor, 1e-6) << i;
}

TEST(Compressor, KeysAndTheirDefaults) {
    Compressor compressor("compressor", -24, 30, 12, 0.003, 0.25, 1.0f);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(compressor.set_parameter("threshold", -150));
    EXPECT_EQ(compressor.threshold_db(), -100.0);
    EXPECT_TRUE(compressor.set_parameter("threshold", nan));
    EXPECT_EQ(compressor.threshold_db(), -24.0);
    EXPECT_TRUE(compressor.set_parameter("knee", 50));
    EXPECT_EQ(compressor.knee_db(), 40.0);
    EXPECT_TRUE(compressor.set_parameter("attack", 2));
    EXPECT_EQ(compressor.attack_s(), 1.0);
    EXPECT_TRUE(compressor.set_parameter("release", std::numeric_limits<double>::infinity()));
    EXPECT_EQ(compressor.release_s(), 0.25);
    EXPECT_TRUE(compressor.set_parameter("makeupGain", 30));
    EXPECT_EQ(compressor.makeup(), static_cast<float>(std::pow(10.0, 24.0 / 20.0)));
    for (const char* key : {"Threshold", "gain", "amount", "frequency", ""}) {
        EXPECT_FALSE(compressor.set_parameter(key, 1)) << key;
    }
    // Inside another insert the compressor takes no keys at all.
    Compressor inner("glue-compressor", -24, 30, 12, 0.003, 0.25, 1.0f);
    EXPECT_FALSE(inner.set_parameter("threshold", -10));
    EXPECT_EQ(inner.threshold_db(), -24.0);
}

TEST(Compressor, NonFiniteInputCountsAsSilence) {
    std::vector<float> dirty = orvella::test::programme_signal(4800, kRate, 1), clean = dirty;
    for (std::size_t i : {5u, 2000u, 2001u}) {
        dirty[i] = i % 2 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
        clean[i] = 0.0f;
    }
    auto a = build("compressor"), b = build("compressor");
    a->prepare(kRate, 256);
    b->prepare(kRate, 256);
    EXPECT_EQ(run_dual(*a, dirty), run_dual(*b, clean));
}

// --- de-esser ---

// The plain band split the de-esser's output must equal while its compressor is idle: both
// bands through two crossover stages, summed, delayed by the latency.
std::vector<float> band_sum(const std::vector<float>& input, double frequency, double rate, std::size_t delay) {
    using orvella::dsp::Coefficients;
    const Coefficients low = Coefficients::crossover_low(frequency, rate);
    const Coefficients high = Coefficients::crossover_high(frequency, rate);
    orvella::dsp::BiquadState l0, l1, h0, h1;
    std::vector<float> out(input.size(), 0.0f);
    for (std::size_t i = 0; i + delay < input.size(); ++i) {
        const float x = input[i];
        const float h = orvella::dsp::tick_stage(h1, high, orvella::dsp::tick_stage(h0, high, x));
        const float l = orvella::dsp::tick_stage(l1, low, orvella::dsp::tick_stage(l0, low, x));
        out[i + delay] = h + l;
    }
    return out;
}

TEST(DeEsser, IdleItPassesThePlainBandSplitInTime) {
    // Quiet programme stays under the threshold: no gain change, no make-up, and the low band
    // arrives together with the delayed high band.
    std::vector<float> signal = orvella::test::programme_signal(24000, kRate, 1);
    for (float& x : signal) x *= 0.02f;
    for (const ParamMap& params : {ParamMap{}, ParamMap{{"frequency", 3000}, {"amount", 20}}}) {
        auto insert = build("de-esser", params);
        insert->prepare(kRate, 256);
        const double frequency = params.contains("frequency") ? params.at("frequency") : 6000.0;
        EXPECT_EQ(run_dual(*insert, signal), band_sum(signal, frequency, kRate, insert->latency_frames()));
    }
}

// Gain of the de-esser relative to the plain band split, at one frequency and level.
double relative_gain_db(const ParamMap& params, double frequency, double amplitude) {
    auto insert = build("de-esser", params);
    insert->prepare(kRate, 512);
    const double split = params.contains("frequency") ? params.at("frequency") : 6000.0;
    auto reference = [&](std::span<float> block, orvella::dsp::BiquadState (&s)[4]) {
        using orvella::dsp::Coefficients;
        const Coefficients low = Coefficients::crossover_low(split, kRate);
        const Coefficients high = Coefficients::crossover_high(split, kRate);
        for (float& x : block) {
            const float h = orvella::dsp::tick_stage(s[1], high, orvella::dsp::tick_stage(s[0], high, x));
            x = h + orvella::dsp::tick_stage(s[3], low, orvella::dsp::tick_stage(s[2], low, x));
        }
    };
    orvella::dsp::BiquadState states[4];
    const double plain = orvella::test::measured_gain([&](std::span<float> b) { reference(b, states); }, frequency,
                                                      kRate, amplitude);
    return to_db(orvella::test::measured_gain(*insert, frequency, kRate, amplitude) / plain);
}

TEST(DeEsser, TakesSibilanceDownAndLeavesTheRestAlone) {
    EXPECT_LT(relative_gain_db({}, 9000, 0.5), -10.0);
    EXPECT_NEAR(relative_gain_db({}, 200, 0.5), 0.0, 0.01);
    // Under a threshold of 0 dB the same sibilance passes untouched.
    EXPECT_NEAR(relative_gain_db({{"threshold", 0}}, 9000, 0.5), 0.0, 0.01);
    // A larger amount takes more off.
    EXPECT_LT(relative_gain_db({{"amount", 20}}, 9000, 0.5), relative_gain_db({{"amount", 2}}, 9000, 0.5) - 3.0);
}

// Measured against the input itself, not the band split: the split must add back flat and the
// compressor only ever turns the upper band down, so no frequency at any level comes out louder.
TEST(DeEsser, NeverLouderThanItsInput) {
    const double frequencies[] = {100, 300, 1000, 2000, 3000, 4000, 5000, 5500, 6000,
                                  6500, 7000, 8000, 10000, 12000, 16000};
    for (const ParamMap& params : {ParamMap{}, ParamMap{{"frequency", 2500}, {"amount", 20}, {"threshold", -40}}}) {
        auto insert = build("de-esser", params);
        insert->prepare(kRate, 512);
        for (double frequency : frequencies) {
            for (double level_db : {-60.0, -35.0, -28.0, -20.0, -6.0, 0.0}) {
                const double gain_db = to_db(orvella::test::measured_gain(*insert, frequency, kRate,
                                                                          std::pow(10.0, level_db / 20.0)));
                EXPECT_LE(gain_db, 0.01) << frequency << " Hz at " << level_db << " dB, split "
                                         << (params.empty() ? 6000 : 2500);
            }
        }
    }
    // Loud sibilance is still taken down against the input.
    auto insert = build("de-esser");
    insert->prepare(kRate, 512);
    EXPECT_LT(to_db(orvella::test::measured_gain(*insert, 9000, kRate, 0.5)), -10.0);
}

TEST(DeEsser, TakesNoKeysAfterBuilding) {
    auto insert = build("de-esser");
    EXPECT_EQ(insert->name(), "de-esser");
    for (const char* key : {"threshold", "amount", "frequency", "ratio", "makeupGain", ""}) {
        EXPECT_FALSE(insert->set_parameter(key, 1)) << key;
    }
}

TEST(DeEsser, BlocksLongerThanPreparedRunInPieces) {
    const std::vector<float> signal = orvella::test::programme_signal(5000, kRate, 3);
    auto whole = build("de-esser"), pieces = build("de-esser");
    whole->prepare(kRate, 64);
    pieces->prepare(kRate, 64);
    std::vector<std::vector<float>> a{signal, signal}, b{signal, signal};
    orvella::test::run_insert(*whole, a, 5000);
    orvella::test::run_insert(*pieces, b, 64);
    EXPECT_EQ(a, b);
    EXPECT_NE(a[0], signal);
}

}  // namespace
