// "eq", "filter", "tilt-eq" and "graphic-eq": measured responses of the running inserts against
// the filter prototypes, and their parameter keys.

#include <gtest/gtest.h>

#include <cmath>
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
using orvella::test::Section;

constexpr double kRate = 48000.0;

// Adds a non-fatal failure naming the kind when the factory returns null, and returns the pointer
// either way.
std::unique_ptr<orvella::Insert> build(const std::string& kind, const ParamMap& params = {}) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    return insert;
}

// A programme signal through an insert prepared at `rate`, on `channels` channels.
std::vector<std::vector<float>> run(orvella::Insert& insert, std::size_t channels = 2, double rate = kRate,
                                    std::size_t frames = 12000) {
    // Channel c is filled with programme_signal(frames, rate, c + 1), so the channels differ;
    // other tests rebuild a channel's exact input with the same third argument.
    std::vector<std::vector<float>> signal;
    for (std::size_t c = 0; c < channels; ++c) signal.push_back(orvella::test::programme_signal(frames, rate, c + 1));
    // The block size given to prepare matches the 256-frame blocks that run_insert is asked to
    // use.
    insert.prepare(rate, 256);
    orvella::test::run_insert(insert, signal, 256);
    return signal;
}

// A new insert is built on each call, so two calls with equal keys start from the same state and
// their outputs can be compared with EXPECT_EQ.
std::vector<std::vector<float>> run(const std::string& kind, const ParamMap& params, std::size_t channels = 2,
                                    double rate = kRate) {
    auto insert = build(kind, params);
    return run(*insert, channels, rate);
}

// Ten peaking sections at octave centres from 31 Hz to 16 kHz, each with Q 1.4 and 0 dB. Each pair
// then sets the gain of one band by index; for example {3, 6} puts 6 dB on the 250 Hz band.
std::vector<Section> graphic_bands(const std::vector<std::pair<int, double>>& gains) {
    std::vector<Section> bands;
    for (double f : {31.0, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0}) {
        bands.push_back({Prototype::Peaking, f, 1.4, 0.0});
    }
    for (auto [band, gain] : gains) bands[band].gain_db = gain;
    return bands;
}

struct ResponseCase {
    std::string label;
    std::string kind;
    ParamMap params;
    std::vector<Section> expected;
};

// The linear Q for 6 dB of resonance, about 1.995.
const double kDb6 = std::pow(10.0, 6.0 / 20.0);

// These cases carry the conversions the inserts must follow. For "filter", low-pass and high-pass
// turn resonance into Q = 10^(r/20), while band-pass and notch take it as Q directly. With no
// keys, "filter" is a 440 Hz low-pass with 1 dB of resonance. For "tilt-eq", the low shelf gets
// minus the tilt and the high shelf plus the tilt, both at Q 1; a tilt of 20 is clamped to ±12 dB,
// and the default frequency is 700 Hz.
const std::vector<ResponseCase> kResponses = {
    {"defaults of filter", "filter", {}, {{Prototype::LowPass, 440, std::pow(10.0, 1.0 / 20.0), 0}}},
    {"low-pass, resonance in dB", "filter", {{"type", 0}, {"frequency", 1000}, {"resonance", 6}},
     {{Prototype::LowPass, 1000, kDb6, 0}}},
    {"high-pass, resonance in dB", "filter", {{"type", 1}, {"frequency", 1000}, {"resonance", 3}},
     {{Prototype::HighPass, 1000, std::pow(10.0, 3.0 / 20.0), 0}}},
    {"band-pass, linear Q", "filter", {{"type", 2}, {"frequency", 2000}, {"resonance", 2}},
     {{Prototype::BandPass, 2000, 2, 0}}},
    {"notch, linear Q", "filter", {{"type", 3}, {"frequency", 3000}, {"resonance", 1}}, {{Prototype::Notch, 3000, 1, 0}}},
    {"eq boost", "eq", {{"frequency", 1000}, {"q", 2}, {"gain", 9}}, {{Prototype::Peaking, 1000, 2, 9}}},
    {"eq cut", "eq", {{"frequency", 5000}, {"q", 0.7}, {"gain", -12}}, {{Prototype::Peaking, 5000, 0.7, -12}}},
    {"tilt clamped to 12 dB", "tilt-eq", {{"tilt", 20}, {"frequency", 1500}},
     {{Prototype::LowShelf, 1500, 1, -12}, {Prototype::HighShelf, 1500, 1, 12}}},
    {"tilt down", "tilt-eq", {{"tilt", -6}}, {{Prototype::LowShelf, 700, 1, 6}, {Prototype::HighShelf, 700, 1, -6}}},
    {"graphic bands", "graphic-eq", {{"band0", 5}, {"band3", 6}, {"band7", -4}, {"band9", 12}},
     graphic_bands({{0, 5}, {3, 6}, {7, -4}, {9, 12}})},
};

// Each case twice: keys given to the factory (applied before prepare), and the same keys sent
// through set_parameter after prepare, which must redesign at once.
TEST(Equalisers, MeasuredResponseFollowsThePrototypes) {
    for (const ResponseCase& c : kResponses) {
        for (bool after_prepare : {false, true}) {
            SCOPED_TRACE(c.label + (after_prepare ? ", keys after prepare" : ", keys from the factory"));
            // In the after-prepare pass the insert is built with no keys, so only set_parameter
            // can bring it to the expected response.
            auto insert = build(c.kind, after_prepare ? ParamMap{} : c.params);
            insert->prepare(kRate, 512);
            if (after_prepare) {
                for (const auto& [key, value] : c.params) EXPECT_TRUE(insert->set_parameter(key, value)) << key;
            }
            for (double f : {40.0, 300.0, 700.0, 1000.0, 2500.0, 6000.0, 15000.0}) {
                // Both the prototype chain and the measurement are evaluated at kRate, so the two
                // values are comparable.
                const double expected = orvella::test::chain_magnitude(c.expected, f, kRate);
                // The tolerance has an absolute part and a relative part: an expected gain of 2.0
                // allows 2e-4 + 4e-4 = 6e-4.
                EXPECT_NEAR(orvella::test::measured_gain(*insert, f, kRate), expected, 2e-4 + 2e-4 * expected)
                    << f << " Hz";
            }
        }
    }
}

TEST(Equalisers, NothingHappensBeforePrepare) {
    for (const char* kind : {"eq", "filter", "tilt-eq", "graphic-eq"}) {
        // The same map goes to every kind, so each kind has at least one key that would change its
        // sound if it were processed.
        auto insert = build(kind, {{"gain", 12}, {"tilt", 6}, {"band4", 6}});
        orvella::AudioBuffer buffer(2, 64);
        for (float& x : buffer.channel_mut(0)) x = 0.5f;
        insert->process(buffer, 0, 64);
        // ASSERT_EQ stops at the first changed sample; the values are compared exactly, not within
        // a tolerance.
        for (float x : buffer.channel(0)) ASSERT_EQ(x, 0.5f) << kind;
    }
}

TEST(Equalisers, FilterTypeIsClampedThenFloored) {
    // Each pair is a raw type value and the whole-number type it must act as. Values are clamped
    // to 0..3 and then floored: 2.9 becomes 2, 7 becomes 3, -1 becomes 0, and NaN becomes 0.
    const std::pair<double, double> cases[] = {
        {2.9, 2}, {3.0, 3}, {7.0, 3}, {-1.0, 0}, {1.5, 1}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (auto [value, type] : cases) {
        const auto out = run("filter", {{"type", value}, {"frequency", 2000}});
        const auto expected = run("filter", {{"type", type}, {"frequency", 2000}});
        // Whole output buffers are compared exactly, so the raw value must pick the same filter
        // design as its whole-number type.
        EXPECT_EQ(out, expected) << "type " << value;
    }
}

TEST(Equalisers, HighPassNearHalfTheRate) {
    auto silent = [](const std::vector<std::vector<float>>& out) {
        for (const auto& ch : out)
            for (float x : ch)
                if (x != 0.0f) return false;
        return true;
    };
    // A resonance of 0 dB gives Q = 10^0 = 1, which matches the Section built below.
    const ParamMap high_20k{{"type", 1}, {"frequency", 20000}, {"resonance", 0}};
    // Below half the rate: an ordinary high-pass.
    auto insert = build("filter", high_20k);
    insert->prepare(44100, 512);
    const Section expected{Prototype::HighPass, 20000, 1, 0};
    // At 44100 Hz the limit is 22050 Hz, so 21000 Hz lies above the 20 kHz cutoff but is still a
    // frequency that can be measured.
    for (double f : {15000.0, 19000.0, 21000.0}) {
        EXPECT_NEAR(orvella::test::measured_gain(*insert, f, 44100), orvella::test::prototype_magnitude(expected, f, 44100),
                    1e-3)
            << f;
    }
    // At or above half the rate the high-pass passes nothing.
    EXPECT_TRUE(silent(run("filter", high_20k, 2, 22050)));
    // At 40000 Hz half the rate is exactly 20000 Hz, equal to the cutoff, and this already counts
    // as silent.
    EXPECT_TRUE(silent(run("filter", high_20k, 2, 40000)));
    EXPECT_FALSE(silent(run("filter", high_20k, 2, 44100)));
}

// Keys are matched exactly and by case. For graphic-eq, the index may carry a plus sign or any
// number of leading zeros, but it must stay within 0..9. Indices that are empty, negative, signed
// without digits, followed by other characters or too large to fit are refused.
TEST(Equalisers, KeysBelongToTheirKind) {
    const struct {
        const char* kind;
        std::vector<std::string> accepted, refused;
    } cases[] = {
        {"eq", {"frequency", "q", "gain"}, {"type", "resonance", "tilt", "band0", "Gain", ""}},
        {"filter", {"type", "frequency", "resonance"}, {"gain", "q", "tilt", "band0"}},
        {"tilt-eq", {"tilt", "frequency"}, {"gain", "q", "band0", "type"}},
        {"graphic-eq",
         {"band0", "band9", "band+4", "band04", "band0000000000000000000000000007"},
         {"band10", "band", "band+", "band-", "band-1", "band+-1", "band4x", "band 4", "Band4", "bandx",
          "band99999999999999999999", "band18446744073709551616", "frequency", "tilt"}},
    };
    for (const auto& c : cases) {
        auto insert = build(c.kind);
        // The value 1.0 is within range for every key here, so the result shows only whether the
        // key is recognised.
        for (const auto& key : c.accepted) EXPECT_TRUE(insert->set_parameter(key, 1.0)) << c.kind << " " << key;
        for (const auto& key : c.refused) EXPECT_FALSE(insert->set_parameter(key, 1.0)) << c.kind << " " << key;
    }
}

TEST(Equalisers, GraphicBandIndexMayCarryAPlusOrLeadingZeros) {
    const auto expected = run("graphic-eq", {{"band4", 9}});
    // This check makes sure band4 really changes the output, so the equality checks below cannot
    // pass by leaving the signal untouched.
    EXPECT_NE(expected, run("graphic-eq", {}));
    for (const char* key : {"band+4", "band04", "band+0004"}) {
        auto insert = build("graphic-eq");
        // The key is set before run calls prepare, so a value given ahead of prepare must still
        // take effect.
        ASSERT_TRUE(insert->set_parameter(key, 9));
        EXPECT_EQ(run(*insert), expected) << key;
    }
}

TEST(Equalisers, OnlyTheFirstTwoChannelsAreFiltered) {
    for (const char* kind : {"eq", "graphic-eq"}) {
        // The third channel is filled with programme_signal(..., 3), and it must come back bit for
        // bit unchanged.
        const auto out = run(kind, {{"gain", 9}, {"band5", 9}}, 3);
        EXPECT_NE(out[0], orvella::test::programme_signal(12000, kRate, 1)) << kind;
        EXPECT_NE(out[1], orvella::test::programme_signal(12000, kRate, 2)) << kind;
        EXPECT_EQ(out[2], orvella::test::programme_signal(12000, kRate, 3)) << kind;
    }
}

// Each channel keeps its own filter history: a stereo block filters each channel exactly as a
// mono block of that channel alone would.
TEST(Equalisers, ChannelsAreFilteredIndependently) {
    // Each kind picks out only its own keys from this shared map, as KeysBelongToTheirKind shows
    // for most of them.
    const ParamMap params{{"gain", 9}, {"type", 2}, {"tilt", 6}, {"band5", 9}, {"band8", -6}};
    for (const char* kind : {"eq", "filter", "tilt-eq", "graphic-eq"}) {
        const auto stereo = run(kind, params, 2);
        for (std::size_t c = 0; c < 2; ++c) {
            auto alone = build(kind, params);
            // The input here is the same one that run gave to stereo channel c, and it is run in
            // the same 256-frame blocks.
            std::vector<std::vector<float>> mono{orvella::test::programme_signal(12000, kRate, c + 1)};
            alone->prepare(kRate, 256);
            orvella::test::run_insert(*alone, mono, 256);
            EXPECT_EQ(stereo[c], mono[0]) << kind << ", channel " << c;
        }
    }
}

TEST(Equalisers, NonFiniteInputIsFilteredAsSilence) {
    for (const char* kind : {"filter", "tilt-eq"}) {
        auto insert = build(kind, {{"tilt", 6}});
        auto clean = build(kind, {{"tilt", 6}});
        std::vector<std::vector<float>> dirty{orvella::test::programme_signal(4000, kRate, 1)};
        std::vector<std::vector<float>> zeroed = dirty;
        // Odd indices get infinity and even ones get NaN: 10 and 500 are NaN, 11 and 3999 are
        // infinity. 3999 is the last frame of the signal.
        for (std::size_t i : {10u, 11u, 500u, 3999u}) {
            dirty[0][i] = i % 2 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
            zeroed[0][i] = 0.0f;
        }
        insert->prepare(kRate, 128);
        clean->prepare(kRate, 128);
        orvella::test::run_insert(*insert, dirty, 128);
        orvella::test::run_insert(*clean, zeroed, 128);
        // Both vectors hold processed output at this point. Exact equality means the non-finite
        // inputs behaved exactly like zeros, including the output written at their own positions.
        EXPECT_EQ(dirty, zeroed) << kind;
    }
}

TEST(Equalisers, ParameterChangesKeepTheFilterHistory) {
    // Setting a key to the value it already has must not disturb the running filter.
    for (const auto& [kind, key] : {std::pair{"eq", "gain"}, std::pair{"graphic-eq", "band2"}}) {
        auto steady = build(kind, {{key, 6}});
        // The reference runs in 256-frame blocks. The touched copy runs in two calls of 5000 and
        // 7000 frames, so this test also requires the output not to depend on block size.
        const auto expected = run(*steady);
        auto touched = build(kind, {{key, 6}});
        std::vector<std::vector<float>> signal{orvella::test::programme_signal(12000, kRate, 1),
                                               orvella::test::programme_signal(12000, kRate, 2)};
        touched->prepare(kRate, 256);
        orvella::AudioBuffer buffer(2, 12000);
        for (std::size_t c = 0; c < 2; ++c) std::copy(signal[c].begin(), signal[c].end(), buffer.channel_mut(c).begin());
        touched->process(buffer, 0, 5000);
        // Giving the value the key already has must return true and keep the filter's history.
        ASSERT_TRUE(touched->set_parameter(key, 6));
        // This second call starts at frame 5000 and runs 7000 frames, which reaches the end of the
        // 12000-frame buffer that is compared below.
        touched->process(buffer, 5000, 7000);
        for (std::size_t c = 0; c < 2; ++c) {
            EXPECT_TRUE(std::equal(expected[c].begin(), expected[c].end(), buffer.channel(c).begin())) << kind;
        }
    }
}

}  // namespace
