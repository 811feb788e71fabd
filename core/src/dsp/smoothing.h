#pragma once

// The two one-pole smoothing coefficients of the dynamics effects.

#include <cmath>

namespace orvella::dsp {

// Gain smoother (compressors): g += (target - g) * k. A time or rate of 0 or less means no
// smoothing at all (k = 1), which also covers coefficients computed before prepare.
inline float gain_smoother_coef(double seconds, double sample_rate) {
    if (!(seconds > 0.0) || !(sample_rate > 0.0)) return 1.0f;
    return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * sample_rate)));
}

// Peak follower (expander, dynamic EQ, transient shaper): e = (1 - k)|x| + k e, with the time
// floored at the caller's minimum.
inline double peak_follower_coef(double seconds, double sample_rate, double min_seconds) {
    const double t = seconds > min_seconds ? seconds : min_seconds;
    return std::exp(-1.0 / (t * sample_rate));
}

}  // namespace orvella::dsp
