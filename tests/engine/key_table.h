#pragma once

// Checks a kind's parameter keys against a table: which keys the constructor reads and with what
// default and clamp, which of them set_parameter takes afterwards (with the same default and
// clamp), which names it refuses, and which map keys the kind ignores. Every check compares the
// output bits of a programme signal, so a key that is read but does nothing also shows up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace orvella::test {

struct KeyRule {
    std::string key;
    double fallback;
    double min;
    double max;
    bool settable;  // also taken by set_parameter after construction
};

struct KindKeys {
    std::string kind;
    std::vector<KeyRule> keys;
    std::vector<std::string> refused;  // names set_parameter answers false to
    std::vector<std::string> ignored;  // map keys the constructor does not read
};

constexpr double kKeyTableRate = 48000.0;

// A second and a half of stereo programme with a quarter second of silence in it (long enough
// for gates and envelopes to let go), through the kind built from the map, optionally followed
// by one set_parameter after prepare.
inline std::vector<std::vector<float>> key_table_output(const std::string& kind, const ParamMap& params,
                                                        const std::optional<std::pair<std::string, double>>& set = {},
                                                        bool* accepted = nullptr) {
    auto insert = build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    if (!insert) return {};
    insert->prepare(kKeyTableRate, 256);
    if (set) {
        const bool taken = insert->set_parameter(set->first, set->second);
        if (accepted) *accepted = taken;
    }
    std::vector<std::vector<float>> channels{programme_signal(72000, kKeyTableRate, 1),
                                             programme_signal(72000, kKeyTableRate, 2)};
    for (auto& channel : channels) std::fill(channel.begin() + 30000, channel.begin() + 42000, 0.0f);
    run_insert(*insert, channels, 256);
    return channels;
}

inline bool same_output(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size() || std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0)
            return false;
    }
    return true;
}

inline void check_key_table(const KindKeys& table) {
    const std::string& kind = table.kind;
    const auto defaults = key_table_output(kind, {});
    for (const KeyRule& rule : table.keys) {
        SCOPED_TRACE(kind + " \"" + rule.key + "\"");
        const double span = rule.max - rule.min + 1.0;
        const auto at_min = key_table_output(kind, {{rule.key, rule.min}});
        const auto at_max = key_table_output(kind, {{rule.key, rule.max}});
        EXPECT_FALSE(same_output(at_min, at_max)) << "the key is not read";
        EXPECT_TRUE(same_output(key_table_output(kind, {{rule.key, rule.fallback}}), defaults)) << "default";
        EXPECT_TRUE(same_output(key_table_output(kind, {{rule.key, rule.max + span}}), at_max)) << "clamp above";
        EXPECT_TRUE(same_output(key_table_output(kind, {{rule.key, rule.min - span}}), at_min)) << "clamp below";
        for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
            EXPECT_TRUE(same_output(key_table_output(kind, {{rule.key, bad}}), defaults)) << "map value " << bad;
        }

        bool accepted = false;
        const auto set_high = key_table_output(kind, {}, std::pair{rule.key, rule.max + span}, &accepted);
        EXPECT_EQ(accepted, rule.settable) << "set_parameter answer";
        if (rule.settable) {
            EXPECT_TRUE(same_output(set_high, at_max)) << "set_parameter clamp above";
            EXPECT_TRUE(same_output(key_table_output(kind, {}, std::pair{rule.key, rule.min - span}), at_min))
                << "set_parameter clamp below";
            const auto set_nan = key_table_output(kind, {{rule.key, rule.max}},
                                                  std::pair{rule.key, std::numeric_limits<double>::quiet_NaN()});
            EXPECT_TRUE(same_output(set_nan, defaults)) << "set_parameter NaN gives the default";
        } else {
            EXPECT_TRUE(same_output(set_high, defaults)) << "a refused key changed the output";
        }
    }
    auto insert = build_insert(kind, {});
    ASSERT_NE(insert, nullptr);
    for (const std::string& name : table.refused) EXPECT_FALSE(insert->set_parameter(name, 0.5)) << kind << " " << name;
    for (const std::string& name : table.ignored) {
        EXPECT_TRUE(same_output(key_table_output(kind, {{name, 0.0123}}), defaults)) << kind << " reads " << name;
    }
}

}  // namespace orvella::test
