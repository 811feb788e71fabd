// "expander", "transient-shaper" and "dynamic-eq": the expander's static curve and envelope
// timing, the shaper's onsets against steady tones, and the dynamic EQ's band gain against its
// detector level and its band configuration.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/peaking_designer.h"
#include "orvella/factory.h"
#include "sine_measure.h"

namespace {

using orvella::ParamMap;

constexpr double kRate = 48000.0;

double db(double x) { return 20.0 * std::log10(x); }
double from_db(double d) { return std::pow(10.0, d / 20.0); }

std::unique_ptr<orvella::Insert> prepared(const std::string& kind, const ParamMap& params = {}) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    insert->prepare(kRate, 512);
    return insert;
}

// The same signal on both channels; returns channel 0.
std::vector<float> run_dual(orvella::Insert& insert, const std::vector<float>& signal) {
    std::vector<std::vector<float>> channels{signal, signal};
    orvella::test::run_insert(insert, channels, 512);
    return channels[0];
}

std::vector<float> sine(std::size_t frames, double frequency, double amplitude) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / kRate));
    return out;
}

// ---- expander ----

// A steady (DC) level lets the envelope settle on the level itself, so the gain is the static
// curve: (level - threshold) x (ratio - 1) below the threshold, never below -60 dB.
TEST(Expander, StaticCurveBelowTheThreshold) {
    const struct {
        double threshold, ratio, level_db, gain_db;
    } cases[] = {
        {-40, 2, -50, -10},  {-40, 2, -30, 0},   {-40, 2, -40.5, -0.5}, {-40, 2, 0, 0},
        {-20, 4, -30, -30},  {-40, 20, -50, -60}, {-40, 3, -100, -60},  {-40, 1, -80, 0},
        {-60, 1.5, -66, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << ", ratio " << c.ratio << ", level "
                                        << c.level_db);
        auto insert = prepared("expander", {{"threshold", c.threshold}, {"ratio", c.ratio}});
        const float level = float(from_db(c.level_db));
        const std::vector<float> out = run_dual(*insert, std::vector<float>(48000, level));
        EXPECT_NEAR(db(out.back() / level), c.gain_db, 1e-3);
    }
}

// The envelope moves towards a new level as a one-pole with the attack time when rising and the
// release time when falling; the gain is the static curve of that envelope at every frame.
TEST(Expander, EnvelopeFollowsWithTheAttackAndReleaseTimes) {
    const struct {
        double from_db, to_db;
        const char* key;
        double seconds;
    } cases[] = {{-80, -45, "attack", 0.05}, {0, -60, "release", 0.1}, {-20, -70, "release", 0.5},
                 {-90, -50, "attack", 0.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from_db << " to " << c.to_db << " dB, " << c.key << " " << c.seconds);
        auto insert = prepared("expander", {{"threshold", -40}, {"ratio", 2}, {c.key, c.seconds}});
        const float from = float(from_db(c.from_db)), to = float(from_db(c.to_db));
        const std::size_t step = 5 * 48000;
        std::vector<float> signal(step + 48000, from);
        std::fill(signal.begin() + step, signal.end(), to);
        const std::vector<float> out = run_dual(*insert, signal);

        const double k = std::exp(-1.0 / (double(float(c.seconds)) * kRate));
        for (std::size_t n : {0, 100, 1000, 4800, 20000}) {
            const double envelope = to + (double(from) - to) * std::pow(k, double(n + 1));
            const double level = db(envelope + 1e-9);
            const double gain_db = std::max(level < -40 ? level + 40 : 0.0, -60.0);
            EXPECT_NEAR(db(out[step + n] / to), gain_db, 2e-3) << n << " frames after the step";
        }
    }
}

// ---- transient shaper ----

// The gain on each sample, taken where the input is far enough from zero to divide by.
std::vector<double> gains(const std::vector<float>& in, const std::vector<float>& out, std::size_t from,
                          std::size_t to) {
    std::vector<double> g;
    for (std::size_t i = from; i < to; ++i)
        if (std::fabs(in[i]) > 1e-3) g.push_back(double(out[i]) / double(in[i]));
    return g;
}

double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }
double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// A tone burst after silence that settles, then drops by 26 dB: the onset takes the attack
// setting (1 + 2 x attack at its extreme, within 0.05..4), the drop the sustain setting (towards
// 1 + sustain / 2, since the fast envelope can fall at most all the way below the slow one), and
// the settled tone in between passes at its own level.
TEST(TransientShaper, ShapesOnsetsAndDecaysAndLeavesASteadyToneAlone) {
    const std::size_t onset = 4800, settled = onset + 24000, drop = onset + 48000, end = drop + 9600;
    std::vector<float> signal = sine(end, 1000.0, 0.5);
    std::fill(signal.begin(), signal.begin() + onset, 0.0f);
    for (std::size_t i = drop; i < end; ++i) signal[i] *= 0.05f;

    const struct {
        double attack, sustain;
    } cases[] = {{1, 0}, {-1, 0}, {0.5, 0.5}, {1, -1}, {-0.25, 1}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "attack " << c.attack << ", sustain " << c.sustain);
        auto insert = prepared("transient-shaper", {{"attack", c.attack}, {"sustain", c.sustain}});
        const std::vector<float> out = run_dual(*insert, signal);

        const auto at_onset = gains(signal, out, onset, onset + 48);
        const double onset_extreme = c.attack < 0 ? smallest(at_onset) : largest(at_onset);
        EXPECT_NEAR(onset_extreme, std::max(0.05, 1.0 + 2.0 * c.attack), 1e-6);

        // A steady tone keeps the two envelopes within about 5% of each other, so the gain moves
        // less than 3% at full settings and not at all with both at 0.
        const auto steady = gains(signal, out, settled, drop);
        const double deviation = 0.03 * std::max(std::fabs(c.attack), std::fabs(c.sustain)) + 1e-6;
        EXPECT_LT(largest(steady), 1.0 + deviation);
        EXPECT_GT(smallest(steady), 1.0 - deviation);

        const auto after_drop = gains(signal, out, drop, end);
        const double drop_extreme = c.sustain < 0 ? smallest(after_drop) : largest(after_drop);
        EXPECT_NEAR(drop_extreme, 1.0 + c.sustain / 2.0, 0.03);
        if (c.sustain < 0) {
            EXPECT_GE(drop_extreme, 1.0 + c.sustain / 2.0);
        }
    }
}

// ---- dynamic EQ ----

// Steady gain at the band's centre for a tone of the given amplitude, through a mono buffer.
double centre_gain_db(orvella::Insert& insert, double frequency, double amplitude) {
    return db(orvella::test::measured_gain(insert, frequency, kRate, amplitude, 0.5));
}

ParamMap one_band(double frequency, double threshold, double ratio, double gain_db, const double* mode) {
    ParamMap params{{"dynamicBands.count", 1},
                    {"dynamicBands.0.enabled", 1},
                    {"dynamicBands.0.frequency", frequency},
                    {"dynamicBands.0.thresholdDb", threshold},
                    {"dynamicBands.0.ratio", ratio},
                    {"dynamicBands.0.gainDb", gain_db}};
    if (mode) params["dynamicBands.0.mode"] = *mode;
    return params;
}

// The follower's envelope of a steady tone is a fixed fraction of its amplitude, so above the
// threshold every dB more at the input moves the band's gain by (1 - 1/ratio) dB: down with
// "mode" above 0, up without it; below the threshold the band sits at its static gain, and the
// total never passes +-40 dB.
TEST(DynamicEq, BandGainFollowsItsDetector) {
    const double cut = 1, negative_mode = -1;
    const struct {
        const double* mode;
        double threshold, ratio, gain_db;
        double direction;  // -1 cuts, +1 boosts
    } cases[] = {{&cut, -30, 4, 0, -1}, {nullptr, -30, 2, -6, +1}, {&negative_mode, -40, 3, 3, +1},
                 {&cut, -50, 1.5, 6, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << ", ratio " << c.ratio << ", gain "
                                        << c.gain_db << ", direction " << c.direction);
        auto insert = prepared("dynamic-eq", one_band(1000, c.threshold, c.ratio, c.gain_db, c.mode));
        EXPECT_NEAR(centre_gain_db(*insert, 1000, from_db(c.threshold - 20)), c.gain_db, 0.02);
        const double low = centre_gain_db(*insert, 1000, from_db(-15));
        const double high = centre_gain_db(*insert, 1000, from_db(-3));
        EXPECT_NEAR(high - low, c.direction * 12.0 * (1.0 - 1.0 / c.ratio), 0.05);
        EXPECT_GT(c.direction * (low - c.gain_db), 0.0);
    }
    auto capped = prepared("dynamic-eq", one_band(1000, -100, 100, 0, &cut));
    EXPECT_NEAR(centre_gain_db(*capped, 1000, from_db(-3)), -40.0, 0.05);
}

// Both channels feed one detector as their average: in opposite polarity they cancel and the band
// stays at rest however loud they are.
TEST(DynamicEq, DetectorAveragesTheChannels) {
    const double cut = 1;
    auto insert = prepared("dynamic-eq", one_band(1000, -30, 4, 0, &cut));
    std::vector<std::vector<float>> channels{sine(48000, 1000, 0.5), sine(48000, 1000, -0.5)};
    const std::vector<float> left = channels[0];
    orvella::test::run_insert(*insert, channels, 512);
    for (std::size_t i = 24000; i < 48000; ++i) ASSERT_NEAR(channels[0][i], left[i], 1e-5) << i;
}

// The gain at 1 kHz of a quiet tone (far below any threshold used) shows which configured bands
// were taken: each taken band adds its static gain there.
TEST(DynamicEq, TakesUpToEightEnabledBandsAmongTheFirstSixtyFour) {
    auto band = [](ParamMap& p, int i, double gain_db, double enabled = 1) {
        const std::string prefix = "dynamicBands." + std::to_string(i) + ".";
        p[prefix + "enabled"] = enabled;
        p[prefix + "gainDb"] = gain_db;
        p[prefix + "thresholdDb"] = 0;
    };
    struct Case {
        const char* what;
        ParamMap params;
        double gain_db;
    };
    std::vector<Case> cases;
    {
        ParamMap p{{"dynamicBands.count", 1}};
        band(p, 0, 12);
        cases.push_back({"one band", p, 12});
    }
    {
        ParamMap p{{"dynamicBands.count", 1}};
        band(p, 0, 12, 0);
        cases.push_back({"enabled 0", p, 0});
    }
    {
        ParamMap p{{"dynamicBands.count", 100}};
        band(p, 63, 12);
        cases.push_back({"index 63 of a count of 100", p, 12});
    }
    {
        ParamMap p{{"dynamicBands.count", 100}};
        band(p, 64, 12);
        cases.push_back({"index 64 of a count of 100", p, 0});
    }
    {
        ParamMap p{{"dynamicBands.count", 2.9}};
        band(p, 2, 12);
        cases.push_back({"index 2 of a count of 2.9", p, 0});
    }
    {
        ParamMap p{{"dynamicBands.count", 12}};
        for (int i = 0; i < 10; ++i) band(p, i, 3);
        cases.push_back({"ten enabled bands", p, 24});
    }
    {
        ParamMap p{{"dynamicBands.count", 12}};
        for (int i = 0; i < 10; i += 2) band(p, i, 3, 0);
        for (int i = 1; i < 12; i += 2) band(p, i, -2);
        cases.push_back({"disabled bands between", p, -12});
    }
    for (const Case& c : cases) {
        auto insert = prepared("dynamic-eq", c.params);
        EXPECT_NEAR(centre_gain_db(*insert, 1000, 0.001), c.gain_db, 0.01) << c.what;
    }
}

// Without a usable band count the four built-in bands run: each cuts a loud tone at its frequency
// and leaves a quiet one alone. A count with no enabled band runs no band at all.
TEST(DynamicEq, BuiltInBandsOrNone) {
    const ParamMap built_in[] = {{}, {{"dynamicBands.count", 0.5}},
                                 {{"dynamicBands.count", std::numeric_limits<double>::quiet_NaN()}}};
    for (const ParamMap& params : built_in) {
        auto insert = prepared("dynamic-eq", params);
        for (double frequency : {80.0, 400.0, 2500.0, 9000.0}) {
            EXPECT_LT(centre_gain_db(*insert, frequency, 0.5), -3.0) << frequency;
            EXPECT_NEAR(centre_gain_db(*insert, frequency, 0.001), 0.0, 0.01) << frequency;
        }
    }
    auto none = prepared("dynamic-eq", {{"dynamicBands.count", 3}});
    const std::vector<float> loud = sine(4800, 400, 0.9);
    EXPECT_EQ(run_dual(*none, loud), loud);
}

TEST(DynamicEq, MixBlendsWithTheDryInput) {
    const std::vector<float> loud = sine(9600, 2500, 0.9);
    auto wet = prepared("dynamic-eq");
    const std::vector<float> processed = run_dual(*wet, loud);

    auto dry = prepared("dynamic-eq", {{"mix", 0}});
    EXPECT_EQ(run_dual(*dry, loud), loud);

    auto half = prepared("dynamic-eq");
    EXPECT_TRUE(half->set_parameter("mix", 0.5));
    EXPECT_FALSE(half->set_parameter("dynamicBands.count", 1));
    EXPECT_FALSE(half->set_parameter("threshold", -10));
    const std::vector<float> blended = run_dual(*half, loud);
    for (std::size_t i = 0; i < loud.size(); ++i) ASSERT_NEAR(blended[i], 0.5f * (processed[i] + loud[i]), 1e-6) << i;
}

// The bands' cached peaking design must stay the general design's Peaking case, bit for bit,
// band edges and degenerate inputs included.
TEST(DynamicEq, CachedPeakingDesignIsTheGeneralOne) {
    using orvella::dsp::Coefficients;
    using orvella::dsp::FilterType;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double rate : {44100.0, 48000.0, 96000.0, nan}) {
        for (double frequency : {20.0, 80.0, 999.5, 9000.0, 20000.0, 22050.0, 24000.0, 30000.0, 0.0, -5.0, nan}) {
            for (double q : {0.0001, 0.0, 0.9, 1.4, 1000.0, -1.0}) {
                const orvella::dsp::PeakingDesigner bell(frequency, q, rate);
                for (double gain : {-40.0, -12.5, -0.001, 0.0, 3.0, 17.25, 40.0}) {
                    const Coefficients want = Coefficients::design(FilterType::Peaking, frequency, q, gain, rate);
                    const Coefficients got = bell.design(gain);
                    ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0)
                        << rate << " Hz, " << frequency << " Hz, q " << q << ", " << gain << " dB";
                }
            }
        }
    }
}

// ---- all three ----

// A non-finite sample counts as silence in every envelope and filter: the output is exactly that
// of the same signal with a 0 in its place.
TEST(LevelDynamics, NonFiniteSamplesActAsSilence) {
    std::vector<float> clean = sine(9600, 440, 0.3);
    for (std::size_t i = 3000; i < 6000; ++i) clean[i] *= 0.01f;
    const std::size_t spots[] = {100, 2000, 3100, 7000};
    for (const char* kind : {"expander", "transient-shaper", "dynamic-eq"}) {
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
            SCOPED_TRACE(testing::Message() << kind << " with " << bad);
            std::vector<float> zeroed = clean, poisoned = clean;
            for (std::size_t at : spots) {
                zeroed[at] = 0.0f;
                poisoned[at] = bad;
            }
            const ParamMap params{{"attack", 0.5}, {"sustain", -0.5}};
            auto a = prepared(kind, params);
            auto b = prepared(kind, params);
            EXPECT_EQ(run_dual(*a, poisoned), run_dual(*b, zeroed));
        }
    }
}

// Before prepare (or prepared at a rate of 0) the buffer passes untouched; latency is always 0.
TEST(LevelDynamics, NothingHappensUntilPreparedWithARate) {
    const std::vector<float> signal = sine(2048, 440, 0.9);
    for (const char* kind : {"expander", "transient-shaper", "dynamic-eq"}) {
        auto unprepared = orvella::build_insert(kind, {{"attack", 1}});
        EXPECT_EQ(run_dual(*unprepared, signal), signal) << kind;
        auto zero_rate = orvella::build_insert(kind, {{"attack", 1}});
        zero_rate->prepare(0.0, 512);
        EXPECT_EQ(run_dual(*zero_rate, signal), signal) << kind;
        EXPECT_EQ(zero_rate->latency_frames(), 0u) << kind;
    }
}

}  // namespace
