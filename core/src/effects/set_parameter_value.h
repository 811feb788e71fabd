#pragma once

#include <algorithm>
#include <cmath>

namespace orvella::effects {

// A value as a kind's set_parameter takes it: non-finite means the key's default; then clamped
// to the key's range.
inline double set_parameter_value(double value, double fallback, double lo, double hi) {
    if (!std::isfinite(value)) value = fallback;
    return std::min(hi, std::max(lo, value));
}

}  // namespace orvella::effects
