/*
 * Maps each built-in kind name to the builder of its family. Several names share one builder,
 * which receives the kind name to tell them apart. An entry with a null builder makes build_insert
 * return no insert instead of trying the effects processors.
 */
#include "kind_table.h"

#include <array>

#include "effects/builders.h"

namespace orvella {

namespace {

using namespace effects;

// This order is the order builtin_kind_names reports, and build_insert stops at the first equal
// name, so a repeated name would never reach its later entry. The length matches the 49-slot array
// builtin_kind_names fills.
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
    {"expander", build_expander},
    {"transient-shaper", build_expander},
    {"dynamic-eq", build_expander},
    {"limiter", build_limiter},
    {"chorus", build_modulation},
    {"flanger", build_modulation},
    {"vibrato", build_modulation},
    {"tremolo", build_modulation},
    {"auto-pan", build_modulation},
    {"noise-gate", build_gate_or_delay},
    {"delay", build_gate_or_delay},
    {"multitap-delay", build_gate_or_delay},
    {"distortion", build_drive},
    {"saturation", build_drive},
    {"phaser", build_phaser},
    {"auto-filter", build_auto_filter},
    {"ring-mod", build_ring_mod},
    {"bitcrusher", build_bitcrusher},
    {"doubler", build_doubler_trance_wobble},
    {"trance-gate", build_doubler_trance_wobble},
    {"tape-wobble", build_doubler_trance_wobble},
    {"reverb", build_reverb},
    {"convolution-reverb", build_reverb},
    {"ir-reverb", build_ir_reverb},
    {"gated-reverb", build_ir_reverb},
    {"amp-sim", build_amp_sim},
    {"shimmer-reverb", build_creative},
    {"frequency-shifter", build_creative},
    {"beat-repeat", build_creative},
    {"pitch-shift", build_pitch_shift},
    {"vocal-tuning", nullptr},
    {"noise-removal", nullptr},
    {"vocoder", nullptr},
    {"tuner", build_meter},
    {"phase-meter", build_meter},
    {"spectrum-analyzer", build_meter},
}};

}  // namespace

// The span views a static constexpr array, so it stays valid for the whole program.
std::span<const KindEntry> kind_table() { return kKinds; }

}  // namespace orvella
