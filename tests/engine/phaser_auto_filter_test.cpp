// "phaser" and "auto-filter": the swept filters measured against their analog prototypes with
// the sweep held still, the phaser's feedback path, the auto-filter's sweep limits, and the
// keys each takes after construction.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "analog_prototypes.h"
#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::ParamMap;
using orvella::test::Prototype;
using orvella::test::prototype_response;

constexpr double kRate = 48000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double db(double gain) { return 20.0 * std::log10(gain); }

std::unique_ptr<orvella::Insert> prepared(const std::string& kind, const ParamMap& params, double rate = kRate) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    insert->prepare(rate, 256);
    return insert;
}

std::vector<std::vector<float>> programme_through(orvella::Insert& insert, std::size_t frames = 9000) {
    std::vector<std::vector<float>> signal{orvella::test::programme_signal(frames, kRate, 1),
                                           orvella::test::programme_signal(frames, kRate, 2)};
    orvella::test::run_insert(insert, signal, 256);
    return signal;
}

bool same_bits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    for (std::size_t c = 0; c < a.size(); ++c)
        if (std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0) return false;
    return a.size() == b.size();
}

// The stage centres 250 x 1.55^k.
double stage_hz(int k) { return 250.0 * std::pow(1.55, k); }

// With the sweep at depth 0 and no feedback the phaser is its all-pass chain mixed half and
// half with the dry signal, so the gain at f is |1 + H(f)| / 2: the chain's phase, and with it
// how many stages "stages" gives, shows in the magnitude. Stages at or above half the rate
// come out as the identity.
TEST(Phaser, StaticChainHasTheRoundedStageCount) {
    const std::vector<std::pair<double, int>> cases = {{4, 4}, {5, 6}, {1, 2}, {2.9, 2}, {100, 12}, {-3, 2}, {10, 10}};
    for (auto [stages, expected_stages] : cases) {
        auto insert = prepared("phaser", {{"stages", stages}, {"depth", 0}, {"feedback", 0}, {"wet", 0.5}});
        for (double f : {150.0, 700.0, 2000.0, 9000.0}) {
            std::complex<double> chain = 1.0;
            for (int k = 0; k < expected_stages; ++k) {
                if (stage_hz(k) < kRate / 2) chain *= prototype_response({Prototype::AllPass, stage_hz(k), 0.7, 0}, f, kRate);
            }
            const double expected = std::abs(1.0 + chain) / 2.0;
            const double measured = orvella::test::measured_gain(*insert, f, kRate, 0.25);
            EXPECT_NEAR(measured, expected, 2e-4) << "stages " << stages << " at " << f << " Hz";
        }
    }
}

// The chain's output comes back into its input 128 frames later at any rate: an impulse's
// feedback first shows at frame 128, as feedback x h0 x h0 (h0 the chain's first output).
TEST(Phaser, FeedbackReentersAfter128Frames) {
    for (double rate : {44100.0, 96000.0}) {
        std::array<std::vector<float>, 2> outputs;
        for (int with_feedback = 0; with_feedback < 2; ++with_feedback) {
            auto insert = prepared("phaser", {{"feedback", with_feedback ? 0.9 : 0.0}, {"wet", 1}, {"depth", 0}}, rate);
            std::vector<std::vector<float>> impulse{std::vector<float>(400, 0.0f)};
            impulse[0][0] = 1.0f;
            orvella::test::run_insert(*insert, impulse, 256);
            outputs[with_feedback] = impulse[0];
        }
        const float h0 = outputs[0][0];
        for (std::size_t n = 0; n < 128; ++n) ASSERT_EQ(outputs[1][n], outputs[0][n]) << rate << ", frame " << n;
        EXPECT_NEAR(outputs[1][128] - outputs[0][128], 0.9 * h0 * h0, 1e-6) << rate;
        EXPECT_GT(std::fabs(0.9 * h0 * h0), 0.1);
    }
}

// With "rate" 0 the LFO stands at phase 0 (sine 0), so the filter is the plain design at
// "frequency"; "type" rounds half up.
TEST(AutoFilter, HeldSweepIsTheFilterAtItsCentre) {
    struct Case {
        ParamMap params;
        orvella::test::Section expected;
    };
    const std::vector<Case> cases = {
        {{{"rate", 0}}, {Prototype::LowPass, 800, std::pow(10.0, 4.0 / 20.0), 0}},
        {{{"rate", 0}, {"type", 0.5}, {"frequency", 2000}, {"resonance", 0}}, {Prototype::HighPass, 2000, 1.0, 0}},
        {{{"rate", 0}, {"type", 1.5}, {"frequency", 1200}, {"resonance", 3}}, {Prototype::BandPass, 1200, 3.0, 0}},
        {{{"rate", 0}, {"frequency", 5}, {"resonance", 50}}, {Prototype::LowPass, 20, std::pow(10.0, 30.0 / 20.0), 0}},
    };
    for (const Case& c : cases) {
        auto insert = prepared("auto-filter", c.params);
        for (double f : {100.0, 800.0, 1200.0, 3000.0}) {
            const double expected = std::abs(prototype_response(c.expected, f, kRate));
            EXPECT_NEAR(db(orvella::test::measured_gain(*insert, f, kRate)), db(expected), 0.01)
                << c.expected.f0 << " Hz centre, at " << f << " Hz";
        }
    }
}

// The sweep is depth x frequency, but never reaches below 20 Hz or above 18 kHz: settings that
// clamp to the same sweep sound the same, bit for bit.
TEST(AutoFilter, SweepStaysBetween20HzAnd18kHz) {
    struct Pair {
        std::string label;
        ParamMap a, b;
        bool same;
    };
    const std::vector<Pair> pairs = {
        {"18 kHz centre has no room", {{"frequency", 18000}, {"depth", 1}, {"rate", 20}},
         {{"frequency", 18000}, {"depth", 0}, {"rate", 20}}, true},
        {"30 Hz centre sweeps 10 Hz at most", {{"frequency", 30}, {"depth", 1}, {"rate", 20}},
         {{"frequency", 30}, {"depth", 1.0 / 3.0 + 0.01}, {"rate", 20}}, true},
        {"below the limit depth counts", {{"frequency", 30}, {"depth", 1}, {"rate", 20}},
         {{"frequency", 30}, {"depth", 0.2}, {"rate", 20}}, false},
        {"17.5 kHz centre sweeps 500 Hz at most", {{"frequency", 17500}, {"depth", 0.5}, {"rate", 20}},
         {{"frequency", 17500}, {"depth", 1}, {"rate", 20}}, true},
        {"depth sweeps", {{"rate", 20}}, {{"rate", 20}, {"depth", 0}}, false},
    };
    for (const Pair& p : pairs) {
        auto a = prepared("auto-filter", p.a);
        auto b = prepared("auto-filter", p.b);
        EXPECT_EQ(same_bits(programme_through(*a), programme_through(*b)), p.same) << p.label;
    }
}

// Keys set after construction give what construction with them gives; the phaser's "stages"
// is fixed once built.
TEST(PhaserAndAutoFilter, LiveKeysActLikeConstructionValues) {
    struct Case {
        std::string kind, key;
        double value;
        ParamMap built_with;
    };
    const std::vector<Case> cases = {
        {"phaser", "rate", 3, {{"rate", 3}}},
        {"phaser", "rate", 0, {{"rate", 0.01}}},
        {"phaser", "depth", 1, {{"depth", 1}}},
        {"phaser", "feedback", 2, {{"feedback", 0.9}}},
        {"phaser", "wet", 0.8, {{"wet", 0.8}}},
        {"phaser", "wet", kNaN, {}},
        {"auto-filter", "type", 1.5, {{"type", 2}}},
        {"auto-filter", "frequency", 3000, {{"frequency", 3000}}},
        {"auto-filter", "resonance", 12, {{"resonance", 12}}},
        {"auto-filter", "depth", 0.2, {{"depth", 0.2}}},
        {"auto-filter", "rate", 7, {{"rate", 7}}},
        {"auto-filter", "rate", kNaN, {}},
    };
    for (const Case& c : cases) {
        auto built = prepared(c.kind, c.built_with);
        auto changed = prepared(c.kind, {});
        EXPECT_TRUE(changed->set_parameter(c.key, c.value)) << c.kind << " " << c.key;
        EXPECT_TRUE(same_bits(programme_through(*changed), programme_through(*built))) << c.kind << " " << c.key;
    }
    auto phaser = prepared("phaser", {});
    EXPECT_FALSE(phaser->set_parameter("stages", 8));
    EXPECT_FALSE(phaser->set_parameter("Rate", 1));
    auto auto_filter = prepared("auto-filter", {});
    EXPECT_FALSE(auto_filter->set_parameter("mix", 1));
}

}  // namespace
