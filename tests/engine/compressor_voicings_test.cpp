// "glue-compressor", "opto-compressor" and "multiband-compressor": their static curves, knees
// and make-up, the ranges of their keys, latency, and a multiband split that adds back flat.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/compressor.h"
#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::ParamMap;
using orvella::dsp::Curve;

constexpr double kRate = 48000.0;

double to_db(double x) { return 20.0 * std::log10(x); }
double from_db(double db) { return std::pow(10.0, db / 20.0); }

std::unique_ptr<orvella::Insert> prepared(const std::string& kind, const ParamMap& params = {},
                                          double rate = kRate, std::size_t max_frames = 512) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    if (insert) insert->prepare(rate, max_frames);
    return insert;
}

std::vector<float> run_dual(orvella::Insert& insert, const std::vector<float>& signal, std::size_t block = 512) {
    std::vector<std::vector<float>> channels{signal, signal};
    orvella::test::run_insert(insert, channels, block);
    return channels[0];
}

// Settled gain for a constant input level: what the static curve, the knee and both make-ups
// give once the smoother has arrived (a few 32-bit roundings short of the exact figure).
double settled_gain(orvella::Insert& insert, double level) {
    insert.reset();
    const std::vector<float> out = run_dual(insert, std::vector<float>(96000, float(level)));
    return out.back() / float(level);
}

// The gain one Compressor block settles to at a level, with its automatic make-up.
double block_gain(const Curve& curve, double level) {
    return curve.target_gain(level) * std::pow(1.0 / curve.output_at_full_scale(), 0.6);
}

TEST(CompressorVoicings, LatencyIsTheDelayOfAnImpulse) {
    const struct {
        const char* kind;
        double rate;
        std::size_t latency;
    } cases[] = {
        {"glue-compressor", 48000, 288},       {"glue-compressor", 44100, 265},
        {"opto-compressor", 48000, 576},       {"opto-compressor", 44100, 530},
        {"multiband-compressor", 48000, 288},  {"multiband-compressor", 96000, 576},
    };
    for (const auto& c : cases) {
        auto insert = orvella::build_insert(c.kind, {});
        EXPECT_EQ(insert->latency_frames(), 0u) << c.kind;
        insert->prepare(c.rate, 512);
        EXPECT_EQ(insert->latency_frames(), c.latency) << c.kind << " at " << c.rate;
        std::vector<float> impulse(4000, 0.0f);
        impulse[0] = 0.01f;
        const std::vector<float> out = run_dual(*insert, impulse);
        std::size_t first = 0;
        while (first < out.size() && out[first] == 0.0f) ++first;
        EXPECT_EQ(first, c.latency) << c.kind << " at " << c.rate;
    }
}

TEST(GlueCompressor, HardKneeCurveAndMakeup) {
    const double threshold = -30.0, ratio = 4.0, makeup_db = -3.0;
    auto insert = prepared("glue-compressor",
                           {{"threshold", threshold}, {"knee", 0}, {"ratio", ratio}, {"makeupGain", makeup_db}});
    auto curve_db = [&](double in_db) { return in_db < threshold ? in_db : threshold + (in_db - threshold) / ratio; };
    const double auto_makeup_db = -0.6 * curve_db(0.0);
    for (double in_db : {-50.0, -31.0, -30.0, -20.0, -6.0, 0.0}) {
        EXPECT_NEAR(to_db(settled_gain(*insert, from_db(in_db))), curve_db(in_db) - in_db + auto_makeup_db + makeup_db,
                    1e-3)
            << in_db << " dB in";
    }
}

// The settings that reach the curve, observed through the settled gain.
TEST(GlueCompressor, KeysReachTheCurveWithinTheirRanges) {
    const struct {
        ParamMap params;
        double threshold, knee, ratio, makeup_db;
    } cases[] = {
        {{}, -18, 12, 2, 2},
        {{{"ratio", 1}}, -18, 12, 1.5, 2},
        {{{"ratio", 30}, {"threshold", -80}, {"knee", 50}}, -60, 40, 10, 2},
        {{{"threshold", std::numeric_limits<double>::quiet_NaN()}, {"makeupGain", 30}}, -18, 12, 2, 24},
    };
    for (const auto& c : cases) {
        auto insert = prepared("glue-compressor", c.params);
        const Curve curve = Curve::make(c.threshold, c.knee, c.ratio);
        for (double level : {0.01, 0.2, 0.9}) {
            EXPECT_NEAR(to_db(settled_gain(*insert, level)), to_db(block_gain(curve, level)) + c.makeup_db, 0.002)
                << testing::PrintToString(c.params) << " at " << level;
        }
    }
}

// The gain moves 1 - 1/e of the way towards its target in the attack time; an attack of 0 is
// raised to 5 ms, not made instant.
TEST(GlueCompressor, AttackTimeAndItsFloor) {
    const double target = Curve::make(-40, 0, 10).target_gain(1.0);
    const float quiet = 0.001f;  // under the threshold: gain 1, only the make-ups
    for (auto [asked, expected] : {std::pair{0.0, 0.005}, std::pair{0.05, 0.05}, std::pair{1.0, 0.1}}) {
        auto insert = prepared("glue-compressor", {{"threshold", -40}, {"knee", 0}, {"ratio", 10}, {"attack", asked}});
        const std::size_t lookahead = insert->latency_frames(), step = 4800;
        std::vector<float> input(20000, quiet);
        std::fill(input.begin() + step, input.end(), 1.0f);
        const std::vector<float> out = run_dual(*insert, input);
        // The gain worked out at frame n scales the input of n - lookahead.
        const double makeup = out[step - 1] / input[step - 1 - lookahead];
        auto smoothed = [&](std::size_t n) { return out[n] / input[n - lookahead] / makeup; };
        const double left = (smoothed(step + std::size_t(expected * kRate) - 1) - target) / (1.0 - target);
        EXPECT_NEAR(left, std::exp(-1.0), 0.005) << "attack " << asked;
    }
}

TEST(OptoCompressor, TwoStagesFollowThresholdAndAmount) {
    const struct {
        ParamMap params;
        double threshold1, ratio1, threshold2, ratio2, makeup_db;
    } cases[] = {
        {{}, -20, 1.8, -16, 1.5, 3},
        {{{"amount", 10}, {"threshold", -60}}, -60, 6, -56, 5, 3},
        {{{"amount", 0}, {"threshold", 0}, {"makeupGain", -6}}, 0, 1, 0, 1, -6},
        {{{"threshold", -2}}, -2, 1.8, 0, 1.5, 3},
    };
    for (const auto& c : cases) {
        auto insert = prepared("opto-compressor", c.params);
        const Curve first = Curve::make(c.threshold1, 10, c.ratio1);
        const Curve second = Curve::make(c.threshold2, 14, c.ratio2);
        for (double level : {0.005, 0.1, 0.5, 1.0}) {
            const double after_first = level * block_gain(first, level);
            const double expected = block_gain(first, level) * block_gain(second, after_first) * from_db(c.makeup_db);
            EXPECT_NEAR(to_db(settled_gain(*insert, level)), to_db(expected), 0.002)
                << testing::PrintToString(c.params) << " at " << level;
        }
    }
}

TEST(CompressorVoicings, KeysAfterBuildingAndUnknownKeys) {
    const struct {
        const char* kind;
        std::vector<const char*> keys;
    } cases[] = {
        {"glue-compressor", {"threshold", "ratio", "attack", "release", "knee", "makeupGain"}},
        {"opto-compressor", {"threshold", "amount", "makeupGain"}},
        {"multiband-compressor",
         {"lowThreshold", "lowRatio", "midThreshold", "midRatio", "highThreshold", "highRatio", "makeupGain"}},
    };
    for (const auto& c : cases) {
        auto insert = prepared(c.kind);
        EXPECT_EQ(insert->name(), c.kind);
        EXPECT_FALSE(insert->takes_key_input());
        for (const char* key : c.keys) EXPECT_TRUE(insert->set_parameter(key, 1)) << c.kind << " " << key;
        for (const char* key : {"Threshold", "lowCrossover", "highCrossover", "frequency", ""}) {
            EXPECT_FALSE(insert->set_parameter(key, 1)) << c.kind << " " << key;
        }
    }
}

// --- multiband ---

// Every band at ratio 1 unless the map sets its ratio.
ParamMap idle_bands(ParamMap params = {}) {
    for (const char* key : {"lowRatio", "midRatio", "highRatio"}) params.try_emplace(key, 1);
    return params;
}

// With every band at ratio 1 the bands add back with a flat magnitude, whatever the crossovers
// (those half an octave apart included), at the 2/3 output scaling or its make-up.
TEST(MultibandCompressor, IdleBandsSumFlat) {
    const struct {
        ParamMap params;
        double level_db;
    } cases[] = {
        {idle_bands(), -3.5218},
        {idle_bands({{"makeupGain", 3.5218}}), 0.0},
        {idle_bands({{"lowCrossover", 1000}, {"highCrossover", 1500}}), -3.5218},
        {idle_bands({{"lowCrossover", 40}, {"highCrossover", 60}}), -3.5218},
        {idle_bands({{"lowCrossover", 500}, {"highCrossover", 16000}}), -3.5218},
    };
    for (const auto& c : cases) {
        auto insert = prepared("multiband-compressor", c.params);
        for (double frequency : {20.0, 40.0, 50.0, 60.0, 150.0, 200.0, 300.0, 1000.0, 1200.0, 1500.0, 3000.0, 5000.0,
                                 12000.0, 16000.0, 20000.0}) {
            for (double amplitude : {0.01, 0.5}) {
                EXPECT_NEAR(to_db(orvella::test::measured_gain(*insert, frequency, kRate, amplitude)), c.level_db, 0.1)
                    << testing::PrintToString(c.params) << " at " << frequency << " Hz, amplitude " << amplitude;
            }
        }
    }
}

// A constant level lies wholly in the low band (the other bands settle to silence), so the
// settled gain is the low compressor's curve with knee 6 and its make-up, times the output gain.
TEST(MultibandCompressor, LowBandCurveKneeAndOutputGain) {
    const struct {
        ParamMap params;
        double threshold, ratio, makeup_db;
    } cases[] = {
        {{}, -24, 3, 0},
        {{{"lowThreshold", -30}, {"lowRatio", 4}, {"makeupGain", 6}}, -30, 4, 6},
        {{{"lowThreshold", -80}, {"lowRatio", 30}, {"makeupGain", -30}}, -60, 20, -24},
        {{{"midRatio", 20}, {"highThreshold", -60}}, -24, 3, 0},
    };
    for (const auto& c : cases) {
        auto insert = prepared("multiband-compressor", c.params);
        const Curve curve = Curve::make(c.threshold, 6, c.ratio);
        for (double level : {0.01, 0.1, 0.7}) {
            EXPECT_NEAR(to_db(settled_gain(*insert, level)), to_db(block_gain(curve, level) / 1.5) + c.makeup_db, 0.002)
                << testing::PrintToString(c.params) << " at " << level;
        }
    }
}

TEST(MultibandCompressor, EachBandCompressesOnlyItsOwnRange) {
    const double quiet = 0.01, loud = 0.5;
    auto change_db = [&](const ParamMap& params, double frequency) {
        auto insert = prepared("multiband-compressor", idle_bands(params));
        return to_db(orvella::test::measured_gain(*insert, frequency, kRate, loud) /
                     orvella::test::measured_gain(*insert, frequency, kRate, quiet));
    };
    const ParamMap squash_low{{"lowRatio", 20}, {"lowThreshold", -40}};
    const ParamMap squash_high{{"highRatio", 20}, {"highThreshold", -40}};
    EXPECT_LT(change_db(squash_low, 50), -10.0);
    EXPECT_NEAR(change_db(squash_low, 10000), 0.0, 0.05);
    EXPECT_LT(change_db(squash_high, 10000), -10.0);
    EXPECT_NEAR(change_db(squash_high, 50), 0.0, 0.05);
}

TEST(MultibandCompressor, MonoBuffersAndLongBlocks) {
    const std::vector<float> signal = orvella::test::programme_signal(6000, kRate, 3);
    auto stereo = prepared("multiband-compressor", {}, kRate, 64);
    const std::vector<float> dual = run_dual(*stereo, signal, 64);

    // A mono buffer is split from channel 0 into both band channels: the same as dual mono.
    auto mono = prepared("multiband-compressor", {}, kRate, 64);
    std::vector<std::vector<float>> one{signal};
    orvella::test::run_insert(*mono, one, 64);
    EXPECT_EQ(one[0], dual);

    // Blocks longer than the prepared size run in pieces of it.
    auto whole = prepared("multiband-compressor", {}, kRate, 64);
    orvella::AudioBuffer buffer(2, signal.size());
    for (std::size_t c = 0; c < 2; ++c) std::copy(signal.begin(), signal.end(), buffer.channel_mut(c).begin());
    whole->process(buffer, 0, signal.size());
    EXPECT_EQ(std::vector<float>(buffer.channel(0).begin(), buffer.channel(0).end()), dual);
}

TEST(MultibandCompressor, HighCrossoverStaysAHalfOctaveAboveTheLow) {
    const std::vector<float> signal = orvella::test::programme_signal(9600, kRate, 1);
    auto output = [&](double high) {
        return run_dual(*prepared("multiband-compressor", {{"lowCrossover", 400}, {"highCrossover", high}}), signal);
    };
    EXPECT_EQ(output(100), output(600));
    EXPECT_NE(output(100), output(700));
}

}  // namespace
