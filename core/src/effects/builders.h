#pragma once

// One builder per effect family; each family's file defines its own and the kind table
// points every kind of the family at it.

#include <memory>
#include <string_view>
#include <vector>

#include "orvella/factory.h"

namespace orvella::effects {

// "tuner", "phase-meter", "spectrum-analyzer": pass-through inserts (meter.cpp).
std::unique_ptr<Insert> build_meter(std::string_view kind, const ParamMap& params);

// "eq", "filter", "tilt-eq", "graphic-eq": biquad filtering (equalisers.cpp).
std::unique_ptr<Insert> build_equaliser(std::string_view kind, const ParamMap& params);

// "utility", "mid-side", "mono-maker", "stereo-imager" (stereo_utility.cpp).
std::unique_ptr<Insert> build_stereo_utility(std::string_view kind, const ParamMap& params);

// "compressor", "de-esser" (compressor_deesser.cpp).
std::unique_ptr<Insert> build_compressor(std::string_view kind, const ParamMap& params);

// "glue-compressor", "opto-compressor", "multiband-compressor" (compressor_voicings.cpp).
std::unique_ptr<Insert> build_compressor_voicing(std::string_view kind, const ParamMap& params);

// "chorus", "flanger", "vibrato", "tremolo", "auto-pan" (modulation.cpp).
std::unique_ptr<Insert> build_modulation(std::string_view kind, const ParamMap& params);

// "doubler", "trance-gate", "tape-wobble" (doubler_trance_wobble.cpp).
std::unique_ptr<Insert> build_doubler_trance_wobble(std::string_view kind, const ParamMap& params);

// "noise-gate", "delay", "multitap-delay" (gate_delays.cpp).
std::unique_ptr<Insert> build_gate_or_delay(std::string_view kind, const ParamMap& params);

// "expander", "transient-shaper", "dynamic-eq": level-dependent gain without a compressor
// (expander_transient_dynamic_eq.cpp).
std::unique_ptr<Insert> build_expander(std::string_view kind, const ParamMap& params);

// "limiter": the look-ahead true-peak limiter (limiter.cpp).
std::unique_ptr<Insert> build_limiter(std::string_view kind, const ParamMap& params);

// "reverb", "convolution-reverb": the algorithmic reverb with two presets (reverb.cpp).
std::unique_ptr<Insert> build_reverb(std::string_view kind, const ParamMap& params);

// "distortion", "saturation": the oversampled shaper with a curve (drive.cpp).
std::unique_ptr<Insert> build_drive(std::string_view kind, const ParamMap& params);

// "phaser", "auto-filter", "ring-mod", "bitcrusher": one file and builder each (phaser.cpp,
// auto_filter.cpp, ring_mod.cpp, bitcrusher.cpp).
std::unique_ptr<Insert> build_phaser(std::string_view kind, const ParamMap& params);
std::unique_ptr<Insert> build_auto_filter(std::string_view kind, const ParamMap& params);
std::unique_ptr<Insert> build_ring_mod(std::string_view kind, const ParamMap& params);
std::unique_ptr<Insert> build_bitcrusher(std::string_view kind, const ParamMap& params);

// "shimmer-reverb", "frequency-shifter", "beat-repeat" (creative.cpp).
std::unique_ptr<Insert> build_creative(std::string_view kind, const ParamMap& params);

// "ir-reverb", "gated-reverb": convolution with a synthesised room or plate (ir_reverbs.cpp).
std::unique_ptr<Insert> build_ir_reverb(std::string_view kind, const ParamMap& params);

// "amp-sim": shaper drive, tone stack and a cabinet response (amp_sim.cpp).
std::unique_ptr<Insert> build_amp_sim(std::string_view kind, const ParamMap& params);

// "pitch-shift": the live stretcher, or the phase vocoder in low-latency mode (pitch_shift.cpp).
std::unique_ptr<Insert> build_pitch_shift(std::string_view kind, const ParamMap& params);

// Processor fallback (airwindows.cpp): the wrapper for a processor slug, nullptr for any other name.
std::unique_ptr<Insert> build_processor(std::string_view slug, const ParamMap& params);
// The slugs build_processor currently builds, in the processor table's order.
std::vector<std::string_view> processor_slugs();

}  // namespace orvella::effects
