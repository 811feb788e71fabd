// Bit-exact regression guard for the built-in kinds: each runs a fixed program with its
// defaults, or the settings below where the defaults pass audio through (stereo at 48 kHz, then prepared again at 44.1 kHz, reset, and mono) and the output
// bits are hashed.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "airwindows/test_signal.h"
#include "kind_output_hashes.h"
#include "orvella/factory.h"
#include "sine_measure.h"

namespace {

// The airwindows signals are made without the platform's mathematics library, so the input
// is the same bits everywhere.
using orvella::airwindows::test::program;

struct Fnv1a {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void add(const std::vector<float>& samples) {
        for (float s : samples) {
            std::uint32_t bits = std::bit_cast<std::uint32_t>(s);
            for (int byte = 0; byte < 4; ++byte, bits >>= 8) {
                value ^= bits & 0xffu;
                value *= 0x100000001b3ull;
            }
        }
    }
};

// Settings for kinds whose defaults leave the audio untouched, so that their hash covers their
// processing rather than a pass-through.
orvella::ParamMap hash_settings(std::string_view kind) {
    if (kind == "beat-repeat") return {{"active", 1.0}, {"sliceMs", 50.0}, {"mix", 0.8}};
    if (kind == "pitch-shift") return {{"semitones", 5.0}};
    return {};
}

std::uint64_t output_hash(std::string_view kind) {
    auto insert = orvella::build_insert(kind, hash_settings(kind));
    Fnv1a hash;
    insert->prepare(48000.0, 100);
    std::vector<std::vector<float>> stereo{program(16384, 21), program(16384, 22)};
    orvella::test::run_insert(*insert, stereo, 100);
    hash.add(stereo[0]);
    hash.add(stereo[1]);

    insert->prepare(44100.0, 333);
    insert->reset();
    std::vector<std::vector<float>> mono{program(8192, 23)};
    orvella::test::run_insert(*insert, mono, 333);
    hash.add(mono[0]);
    return hash.value;
}

const orvella::test::KindOutputHash* recorded(std::string_view kind) {
    for (const auto& row : orvella::test::kKindOutputHashes) {
        if (row.kind == kind) return &row;
    }
    return nullptr;
}

TEST(KindOutputHashes, EveryBuiltInKindRepeatsItsRecordedBits) {
    const bool print = std::getenv("ORVELLA_PRINT_KIND_HASHES") != nullptr;
    std::string table;
    for (std::string_view kind : orvella::builtin_kind_names()) {
        if (orvella::build_insert(kind, {}) == nullptr) continue;  // family not part of the engine yet
        const std::uint64_t hash = output_hash(kind);
        EXPECT_EQ(hash, output_hash(kind)) << kind << " differs between two runs";
        char row[96];
        std::snprintf(row, sizeof row, "    {\"%.*s\", 0x%016llxull},\n", int(kind.size()), kind.data(),
                      static_cast<unsigned long long>(hash));
        table += row;
        if (print) continue;
        const auto* expected = recorded(kind);
        if (expected == nullptr) {
            ADD_FAILURE() << kind << " has no recorded hash; add: " << row;
            continue;
        }
        EXPECT_EQ(hash, expected->hash) << kind << " output bits changed; now " << row;
    }
    if (print) std::printf("inline constexpr KindOutputHash kKindOutputHashes[] = {\n%s};\n", table.c_str());
}

}  // namespace
