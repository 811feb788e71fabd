/*
 * Checks the factory's helpers: how param reads a value from a ParamMap, how build_insert matches
 * kind names, what the meter kinds do to audio, and how configured passes listed keys to an
 * insert. Recorder is a minimal Insert that logs every set_parameter call, so the configured test
 * can see exactly which keys arrive, in what order and with what values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "orvella/factory.h"
#include "orvella/internal_error.h"

namespace orvella {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// param returns the fallback when the key is absent or its value is not finite, then clamps the
// result to [min, max]. For example, -inf falls back to 5.0, which is then clamped to 1.0.
TEST(Factory, ParamReadsClampsAndFallsBack) {
    const ParamMap map{{"gain", 3.0}, {"low", -5.0}, {"nan", kNaN}, {"inf", -kInf}};
    struct Case {
        const char* key;
        double fallback, min, max, expected;
    } cases[] = {
        {"gain", 0.0, 0.0, 10.0, 3.0},
        {"gain", 0.0, 0.0, 1.0, 1.0},     // clamped to max
        {"low", 0.0, -1.0, 1.0, -1.0},    // clamped to min
        {"absent", 7.0, 0.0, 1.0, 1.0},   // a default outside the range is clamped too
        {"absent", -7.0, 0.0, 1.0, 0.0},
        {"nan", 0.25, 0.0, 1.0, 0.25},    // non-finite falls back to the default
        {"inf", 5.0, 0.0, 1.0, 1.0},      // ... which is then clamped
        {"Gain", 0.5, 0.0, 10.0, 0.5},    // keys are case-sensitive
    };
    for (const Case& c : cases) {
        EXPECT_EQ(param(map, c.key, c.fallback, c.min, c.max), c.expected) << c.key;
    }
    // A range with min above max is rejected with InternalError rather than clamped.
    EXPECT_THROW(param(map, "gain", 0.0, 1.0, 0.0), InternalError);
}

TEST(Factory, KindTableHasFortyNineDistinctNames) {
    const auto names = builtin_kind_names();
    EXPECT_EQ(names.size(), 49u);
    // The set removes any duplicate names, so an equal size proves that all 49 names are distinct.
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
    for (std::string_view name : names) {
        for (char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << name;
    }
}

TEST(Factory, KindsMatchExactly) {
    // build_insert does not trim spaces or fold case: a leading or trailing space, a change of
    // case, or an empty name each returns null.
    for (const char* name : {"EQ", " eq", "eq ", "", "Tuner", "tuner "}) {
        EXPECT_EQ(build_insert(name, {}), nullptr) << '"' << name << '"';
    }
}

TEST(Factory, EveryBuildableNameBuildsAndNamesItself) {
    for (const std::string& kind : buildable_kind_names()) {
        auto insert = build_insert(kind, {});
        ASSERT_NE(insert, nullptr) << kind;
        // Each built insert must report exactly the kind string it was built from.
        EXPECT_EQ(insert->name(), kind);
    }
}

TEST(Factory, MeterKindsPassAudioThrough) {
    for (const char* kind : {"tuner", "phase-meter", "spectrum-analyzer"}) {
        const std::string name = kind;  // the insert must not keep the caller's text
        // "gain" is not a key of these kinds; building with it still has to succeed.
        auto insert = build_insert(name, {{"gain", 2.0}});
        ASSERT_NE(insert, nullptr);
        EXPECT_EQ(insert->name(), kind);
        EXPECT_FALSE(insert->set_parameter("gain", 2.0));
        EXPECT_EQ(insert->latency_frames(), 0u);
        AudioBuffer buffer(2, 16);
        // Both channels get the ramp -8..7, so any change at all would show in channel 1.
        for (std::size_t i = 0; i < 16; ++i) buffer.channel_mut(0)[i] = buffer.channel_mut(1)[i] = float(i) - 8.0f;
        insert->prepare(44100.0, 16);
        insert->process(buffer, 0, 16);
        // The buffer is passed as its own key input.
        insert->process_keyed(buffer, buffer, 0, 16);
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(buffer.channel(1)[i], float(i) - 8.0f);
    }
}

// Records the values that reach set_parameter.
class Recorder final : public Insert {
public:
    // The pointer is not owned. The vector must outlive the Recorder, which accepts every key.
    std::vector<std::pair<std::string, double>>* seen;
    explicit Recorder(std::vector<std::pair<std::string, double>>* s) : seen(s) {}
    void process(AudioBuffer&, std::size_t, std::size_t) override {}
    std::string_view name() const override { return "recorder"; }
    bool set_parameter(std::string_view key, double value) override {
        seen->emplace_back(std::string(key), value);
        return true;
    }
};

TEST(Factory, ConfiguredAppliesListedNamesInListOrderUnchanged) {
    std::vector<std::pair<std::string, double>> seen;
    // With an empty map nothing is applied, even though three names are listed.
    configured(std::make_unique<Recorder>(&seen), {"b", "a", "c"}, {});
    EXPECT_TRUE(seen.empty());

    // Only listed names found in the map are applied, and in list order, so "b" comes before "a".
    // "c" is skipped because it is missing, and "z" is skipped because it is not listed. Values
    // pass through unclamped: 99 stays 99 and NaN stays NaN.
    configured(std::make_unique<Recorder>(&seen), {"b", "a", "c"}, {{"a", kNaN}, {"b", 99.0}, {"z", 1.0}});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "b");
    EXPECT_EQ(seen[0].second, 99.0);
    EXPECT_EQ(seen[1].first, "a");
    EXPECT_TRUE(std::isnan(seen[1].second));
}

}  // namespace
}  // namespace orvella
