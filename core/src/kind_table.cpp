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
    {"utility", build_stereo_utility},
    {"mid-side", build_stereo_utility},
    {"mono-maker", build_stereo_utility},
    {"stereo-imager", build_stereo_utility},
    {"compressor", build_compressor},
    {"de-esser", build_compressor},
    {"glue-compressor", build_compressor_voicing},
    {"opto-compressor", build_compressor_voicing},
    {"multiband-compressor", build_compressor_voicing},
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
    {"distortion", build_drive},
    {"saturation", build_drive},
    {"phaser", build_phaser},
    {"auto-filter", build_auto_filter},
    {"ring-mod", build_ring_mod},
    {"bitcrusher", build_bitcrusher},
    {"doubler", nullptr},
    {"trance-gate", nullptr},
    {"tape-wobble", nullptr},
    {"reverb", build_reverb},
    {"convolution-reverb", build_reverb},
    {"ir-reverb", nullptr},
    {"gated-reverb", nullptr},
    {"amp-sim", nullptr},
    {"shimmer-reverb", build_creative},
    {"frequency-shifter", build_creative},
    {"beat-repeat", build_creative},
    {"pitch-shift", build_pitch_shift},
    {"vocal-tuning", build_vocal_tuning},
    {"noise-removal", build_noise_removal},
    {"vocoder", build_vocoder},
    {"tuner", build_meter},
    {"phase-meter", build_meter},
    {"spectrum-analyzer", build_meter},
}};

}  // namespace

std::span<const KindEntry> kind_table() { return kKinds; }

}  // namespace orvella
