#include "kind_table.h"

#include <array>

#include "effects/builders.h"

namespace orvella {

namespace {

using namespace effects;

constexpr std::array<KindEntry, 49> kKinds{{
    {"eq", build_equaliser},
    {"filter", build_equaliser},
    {"tilt-eq", build_equaliser},
    {"graphic-eq", build_equaliser},
    {"utility", nullptr},
    {"mid-side", nullptr},
    {"mono-maker", nullptr},
    {"stereo-imager", nullptr},
    {"compressor", build_compressor},
    {"de-esser", build_compressor},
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
    {"pitch-shift", build_pitch_shift},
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
