#include "kind_table.h"

#include <array>

#include "effects/builders.h"

namespace orvella {

namespace {

using namespace effects;

constexpr std::array<KindEntry, 49> kKinds{{
    {"eq", nullptr},
    {"filter", nullptr},
    {"tilt-eq", nullptr},
    {"graphic-eq", nullptr},
    {"utility", nullptr},
    {"mid-side", nullptr},
    {"mono-maker", nullptr},
    {"stereo-imager", nullptr},
    {"compressor", nullptr},
    {"de-esser", nullptr},
    {"glue-compressor", nullptr},
    {"opto-compressor", nullptr},
    {"multiband-compressor", nullptr},
    {"expander", nullptr},
    {"transient-shaper", nullptr},
    {"dynamic-eq", nullptr},
    {"limiter", nullptr},
    {"chorus", nullptr},
    {"flanger", nullptr},
    {"vibrato", nullptr},
    {"tremolo", nullptr},
    {"auto-pan", nullptr},
    {"noise-gate", nullptr},
    {"delay", nullptr},
    {"multitap-delay", nullptr},
    {"distortion", nullptr},
    {"saturation", nullptr},
    {"phaser", nullptr},
    {"auto-filter", nullptr},
    {"ring-mod", nullptr},
    {"bitcrusher", nullptr},
    {"doubler", nullptr},
    {"trance-gate", nullptr},
    {"tape-wobble", nullptr},
    {"reverb", nullptr},
    {"convolution-reverb", nullptr},
    {"ir-reverb", nullptr},
    {"gated-reverb", nullptr},
    {"amp-sim", nullptr},
    {"shimmer-reverb", nullptr},
    {"frequency-shifter", nullptr},
    {"beat-repeat", nullptr},
    {"pitch-shift", nullptr},
    {"vocal-tuning", nullptr},
    {"noise-removal", nullptr},
    {"vocoder", nullptr},
    {"tuner", build_meter},
    {"phase-meter", build_meter},
    {"spectrum-analyzer", build_meter},
}};

}  // namespace

std::span<const KindEntry> kind_table() { return kKinds; }

}  // namespace orvella
