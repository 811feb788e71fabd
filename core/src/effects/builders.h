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

// "compressor", "de-esser" (compressor_deesser.cpp).
std::unique_ptr<Insert> build_compressor(std::string_view kind, const ParamMap& params);

// "pitch-shift": the live stretcher, or the phase vocoder in low-latency mode (pitch_shift.cpp).
std::unique_ptr<Insert> build_pitch_shift(std::string_view kind, const ParamMap& params);

// Processor fallback (airwindows.cpp): the wrapper for a processor slug, nullptr for any other name.
std::unique_ptr<Insert> build_processor(std::string_view slug, const ParamMap& params);
// The slugs build_processor currently builds, in the processor table's order.
std::vector<std::string_view> processor_slugs();

}  // namespace orvella::effects
