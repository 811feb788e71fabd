// Prints docs/effect-kinds.md: the 49 built-in kinds and the 15 processor slugs with the keys
// that each one's ov_insert_set_param takes and the keys it reads only at construction. Both
// lists come from the engine itself, not from a copy of its tables: the construction keys are
// the keys that the kind's constructor looks up in its parameter map (seen through a
// ParamKeyLog), and the later keys are those that ov_insert_set_param answers 0 for.
//
//   ov-effect-kinds > docs/effect-kinds.md

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvella.h"
#include "orvella/factory.h"
#include "orvella/param_key_log.h"

namespace {

constexpr const char* kUsage =
    "usage: ov-effect-kinds\n"
    "Prints the Markdown table of every effect kind and processor slug with the keys its\n"
    "ov_insert_set_param takes and the keys fixed at construction (docs/effect-kinds.md).\n";

// A map key that no kind reads: it makes every lookup compare at least once, so that the log
// sees the looked-up key even when nothing else is in the map.
constexpr std::string_view kProbeKey = "\x01probe";

// Rounds of building with every key found so far set to 1: a key that is read only when another
// one is set (a band's settings after its count) shows up in the next round.
constexpr int kRounds = 4;

struct KindKeys {
    std::string name;
    std::vector<std::string> construction;  // in the order the constructor reads them
    std::vector<std::string> later;         // taken by ov_insert_set_param
};

std::vector<std::string> construction_keys(const std::string& kind) {
    std::vector<std::string> keys;
    std::set<std::string, std::less<>> known;
    for (int round = 0; round < kRounds; ++round) {
        orvella::ParamMap params{{std::string(kProbeKey), 0.0}};
        for (const std::string& key : keys) params.emplace(key, 1.0);
        std::vector<std::string> seen;
        {
            orvella::ParamKeyLog log;
            orvella::build_insert(kind, params);
            seen = log.keys();
        }
        const std::size_t before = keys.size();
        for (const std::string& key : seen)
            if (key != kProbeKey && known.insert(key).second) keys.push_back(key);
        if (keys.size() == before) break;
    }
    return keys;
}

// The candidates that a freshly built insert of the kind takes through the C interface. Any
// other answer than "taken" (0) or "unknown key" (-6) is a fault of the engine.
bool later_keys(const std::string& kind, const std::vector<std::string>& candidates, std::vector<std::string>& keys) {
    OvInsert* insert = ov_insert_new(kind.c_str(), 512, 48000.0);
    if (insert == nullptr) {
        std::fprintf(stderr, "ov-effect-kinds: %s\n", ov_last_error());
        return false;
    }
    bool ok = true;
    for (const std::string& key : candidates) {
        const int status = ov_insert_set_param(insert, key.c_str(), 1.0);
        if (status == 0) keys.push_back(key);
        if (status != 0 && status != -6) {
            std::fprintf(stderr, "ov-effect-kinds: %s: setting \"%s\" answered %d\n", kind.c_str(), key.c_str(),
                         status);
            ok = false;
        }
    }
    ov_insert_free(insert);
    return ok;
}

// A key as the table shows it: a numbered part of a dotted key ("dynamicBands.0.frequency")
// stands for every index.
std::string shown(const std::string& key) {
    std::string out;
    std::size_t i = 0;
    while (i < key.size()) {
        std::size_t j = i;
        while (j < key.size() && key[j] >= '0' && key[j] <= '9') ++j;
        const bool whole_part = j > i && (i == 0 || key[i - 1] == '.') && (j == key.size() || key[j] == '.');
        if (whole_part) {
            out += "<i>";
            i = j;
        } else {
            out += key[i++];
        }
    }
    return "`" + out + "`";
}

std::string key_list(const std::vector<std::string>& keys) {
    if (keys.empty()) return "none";
    std::string out;
    for (const std::string& key : keys) out += (out.empty() ? "" : ", ") + shown(key);
    return out;
}

void print_table(const char* first_column, const std::vector<KindKeys>& kinds) {
    std::printf("| %s | keys `ov_insert_set_param` takes | fixed at construction |\n|---|---|---|\n", first_column);
    for (const KindKeys& kind : kinds) {
        std::vector<std::string> fixed;
        for (const std::string& key : kind.construction) {
            bool later = false;
            for (const std::string& taken : kind.later) later = later || taken == key;
            if (!later) fixed.push_back(key);
        }
        std::printf("| \"%s\" | %s | %s |\n", kind.name.c_str(), key_list(kind.later).c_str(), key_list(fixed).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string arg = argv[1];
        const bool help = arg == "--help" || arg == "-h";
        if (!help) std::fprintf(stderr, "ov-effect-kinds: unknown argument \"%s\"\n", arg.c_str());
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }

    std::vector<KindKeys> kinds;
    std::vector<std::string> every_key;  // candidates for every kind's set_parameter
    std::set<std::string, std::less<>> every_known;
    for (const std::string& name : orvella::buildable_kind_names()) {
        kinds.push_back({name, construction_keys(name), {}});
        for (const std::string& key : kinds.back().construction)
            if (every_known.insert(key).second) every_key.push_back(key);
    }
    for (KindKeys& kind : kinds) {
        std::vector<std::string> candidates = kind.construction;
        for (const std::string& key : every_key)
            if (std::find(candidates.begin(), candidates.end(), key) == candidates.end()) candidates.push_back(key);
        if (!later_keys(kind.name, candidates, kind.later)) return 1;
    }

    const auto builtin = orvella::builtin_kind_names();
    std::vector<KindKeys> builtins, slugs;
    for (KindKeys& kind : kinds) {
        const bool is_builtin = std::find(builtin.begin(), builtin.end(), kind.name) != builtin.end();
        (is_builtin ? builtins : slugs).push_back(std::move(kind));
    }
    if (builtins.size() != builtin.size()) {
        std::fprintf(stderr, "ov-effect-kinds: only %zu of the %zu built-in kinds are built\n", builtins.size(),
                     builtin.size());
        return 1;
    }

    std::printf(
        "# Effect kinds and their parameter keys\n\n"
        "<!-- Generated from the engine by tools/effect_kinds.cpp: build/bin/ov-effect-kinds > docs/effect-kinds.md.\n"
        "     The test effect_kinds_doc_matches_the_engine fails when this file and the engine disagree. -->\n\n"
        "`ov_insert_new(kind, max_frames, sample_rate)` builds one of the %zu built-in kinds or one of the %zu\n"
        "processor slugs below; any other name fails with the message `\"NAME\" is not an effect this engine runs`.\n"
        "After that, `ov_insert_set_param(insert, key, value)` changes one setting: it answers 0 for the keys in the\n"
        "second column, -6 for any other key, and -1 for a value that is not finite. Values are in the key's own\n"
        "unit (Hz, dB, seconds, ratios, 0..1 amounts); each kind clamps a value to the key's range.\n\n"
        "**Settings fixed at construction.** `ov_insert_new` always builds the kind from an empty parameter map, so\n"
        "every kind starts from its constructor's defaults. The keys in the third column are read only by the\n"
        "constructor: the C interface cannot reach them, and these settings keep their defaults for the insert's\n"
        "whole life. This is as designed, not a gap: to run a kind with another value of such a setting, the engine\n"
        "would have to be built with a parameter map, which only C++ code inside the engine can do (`build_insert`).\n"
        "A key of the form `name.<i>.field` stands for every index `<i>` from 0.\n\n"
        "## Built-in kinds\n\n",
        builtins.size(), slugs.size());
    print_table("kind", builtins);
    std::printf(
        "\n## Processor slugs\n\n"
        "Any name that is not a built-in kind is tried as the slug of a processor. Every processor parameter is\n"
        "normalised to 0..1.\n\n");
    print_table("slug", slugs);
    return 0;
}
