#pragma once

// A parameter key's default and clamp, applied alike when the constructor reads the map and when
// set_parameter takes a value later.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "orvella/factory.h"

namespace orvella::effects {

struct ParamKey {
    double fallback;
    double min;
    double max;

    // The map's value (absent or non-finite: the default), clamped.
    double from(const ParamMap& params, std::string_view name) const { return param(params, name, fallback, min, max); }
    // A value given later: non-finite gives the default, then clamped.
    double clamp(double v) const { return std::min(max, std::max(min, std::isfinite(v) ? v : fallback)); }
};

// For switches read as "on from a threshold": any finite value counts, only non-finite ones fall
// back to the default.
inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

}  // namespace orvella::effects
