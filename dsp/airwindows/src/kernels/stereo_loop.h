#pragma once

// The per-sample frame every dithered kernel shares: input guard and quiet-input substitution,
// the kernel's own step on the two 64-bit samples, then dither and output guard.

#include <algorithm>
#include <cstddef>
#include <span>

#include "orvella/airwindows/kernel_scheme.h"

namespace orvella::airwindows::kernels {

// Runs `step(left, right)` (both double&, in place) on every position of the shorter channel.
// The generator words are read before the step and advanced by the dither after it, so a step
// that looks at them sees this sample's words. Returns true when the output guard fired.
template <class Step>
inline bool run_dithered(std::span<float> left, std::span<float> right, scheme::DitherWords& dither, Step&& step) {
    const std::size_t n = std::min(left.size(), right.size());
    bool blown = false;
    for (std::size_t i = 0; i < n; ++i) {
        double l = scheme::guard_input(left[i], dither.left);
        double r = scheme::guard_input(right[i], dither.right);
        step(l, r);
        l = scheme::dither(l, dither.left);
        r = scheme::dither(r, dither.right);
        blown |= scheme::write_outputs(l, r, left[i], right[i]);
    }
    return blown;
}

inline double magnitude(double x) { return x < 0.0 ? -x : x; }

inline double clamp_symmetric(double x, double limit) { return x > limit ? limit : (x < -limit ? -limit : x); }

}  // namespace orvella::airwindows::kernels
