#pragma once

// Recorded output of every built-in kind for the fixed run in kind_output_hashes_test.cpp. A
// change of compiler, flags or code that alters a single output bit shows up here. Regenerate
// only on purpose: ORVELLA_PRINT_KIND_HASHES=1 build/bin/engine_tests --gtest_filter='KindOutputHashes.*'
// prints this table. One row per kind, in the kind table's order; a buildable kind without a
// row fails and prints the row to add. Processor slugs have their own table
// (tests/airwindows/output_hashes.h).

#include <cstdint>
#include <string_view>

namespace orvella::test {

struct KindOutputHash {
    std::string_view kind;
    std::uint64_t hash;
};

inline constexpr KindOutputHash kKindOutputHashes[] = {
    {"eq", 0x8eb601ef553fe679ull},
    {"filter", 0x3dc398dbfb373949ull},
    {"tilt-eq", 0x0db2978a3db65194ull},
    {"graphic-eq", 0x6e015f81c5c6827eull},
    {"compressor", 0x8ceb3ea34f13e52aull},
    {"de-esser", 0xf2afb5cc6aa0efaeull},
    {"expander", 0xce37899b5638f32dull},
    {"transient-shaper", 0xfed3e5cbbb569d3dull},
    {"dynamic-eq", 0x239aaaa534b8d192ull},
    {"limiter", 0x2a969639c1043759ull},
    {"reverb", 0xffeeca357b76c51dull},
    {"convolution-reverb", 0x54856c6af99dea6cull},
    {"tuner", 0xfed3e5cbbb569d3dull},
    {"phase-meter", 0xfed3e5cbbb569d3dull},
    {"spectrum-analyzer", 0xfed3e5cbbb569d3dull},
};

}  // namespace orvella::test
