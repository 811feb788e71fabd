#pragma once

// Recorded output of every built-in kind for the fixed run in kind_output_hashes_test.cpp. A
// change of compiler, flags or code that alters a single output bit shows up here. Regenerate
// only on purpose: ORVELLA_PRINT_KIND_HASHES=1 build/bin/engine_tests --gtest_filter='KindOutputHashes.*'
// prints this table. One row per kind, in the kind table's order; a buildable kind without a
// row fails and prints the row to add. Processor slugs have their own table
// (tests/airwindows/output_hashes.h). Kinds that call the system's mathematics library while
// processing (not only while preparing) may hash differently on another C library; these rows
// are the Debian build's.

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
    {"utility", 0xfed3e5cbbb569d3dull},
    {"mid-side", 0x7f08ddae69fca5ffull},
    {"mono-maker", 0xdc5f3c3efa6271eeull},
    {"stereo-imager", 0xac3b2af4aa56de1full},
    {"compressor", 0x8ceb3ea34f13e52aull},
    {"de-esser", 0xa65db95c3c313709ull},
    {"glue-compressor", 0x08b30bce96dba934ull},
    {"opto-compressor", 0xbcbc208769a1984cull},
    {"multiband-compressor", 0x9fc425329306e99aull},
    {"expander", 0xce37899b5638f32dull},
    {"transient-shaper", 0xfed3e5cbbb569d3dull},
    {"dynamic-eq", 0x239aaaa534b8d192ull},
    {"limiter", 0x2a969639c1043759ull},
    {"chorus", 0x5631e93cf81533c3ull},
    {"flanger", 0x0127b4d5a08688c0ull},
    {"vibrato", 0x35d8d0b110cefde9ull},
    {"tremolo", 0x8220ce5edf366b5dull},
    {"auto-pan", 0xb6138ee15c27af9dull},
    {"noise-gate", 0xe2d6ca98cc2d0760ull},
    {"delay", 0xef46a8a50d2f2e86ull},
    {"multitap-delay", 0x2cd573ebb04b78a3ull},
    {"distortion", 0xe0dc69ef65d4fff0ull},
    {"saturation", 0xc784a45a4568c345ull},
    {"phaser", 0x04dc488927366523ull},
    {"auto-filter", 0xe966f0e0e5c2077full},
    {"ring-mod", 0x51530991eedf9ed6ull},
    {"bitcrusher", 0xd3aa83c3d1fec0a6ull},
    {"doubler", 0x9fe9c22bf16913bbull},
    {"trance-gate", 0x4cdefa03ae31cba1ull},
    {"tape-wobble", 0xf8ff559e8e86c2efull},
    {"reverb", 0xffeeca357b76c51dull},
    {"convolution-reverb", 0x54856c6af99dea6cull},
    {"ir-reverb", 0xa58ac18fcc7a2c47ull},
    {"gated-reverb", 0xb18c795dbd3acb83ull},
    {"amp-sim", 0x1d6934ea0abb9e4cull},
    {"shimmer-reverb", 0xc99acd6d57a5dfebull},
    {"frequency-shifter", 0x163508893c664ac7ull},
    {"beat-repeat", 0x54d6acfce6698a41ull},
    {"pitch-shift", 0x7b0cfeba9ee03b1dull},
    {"tuner", 0xfed3e5cbbb569d3dull},
    {"phase-meter", 0xfed3e5cbbb569d3dull},
    {"spectrum-analyzer", 0xfed3e5cbbb569d3dull},
};

}  // namespace orvella::test
