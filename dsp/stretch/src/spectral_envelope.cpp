/*
 * Smooths a magnitude spectrum into an envelope. build takes the square root of each power value,
 * runs a centred moving average twice (a triangular smoothing) and records the envelope's maximum.
 * at reads the envelope at fractional bins by linear interpolation. configure must run first,
 * since build and at use the arrays it sizes and never allocate.
 */
#include "spectral_envelope.h"

#include <algorithm>
#include <cmath>

namespace orvella::stretch {

void SpectralEnvelope::configure(std::size_t bins) {
    magnitude_.assign(bins, 0.0);
    smooth_.assign(bins, 0.0);
    prefix_.assign(bins + 1, 0.0);
}

void SpectralEnvelope::running_mean(std::span<const double> in, std::span<double> out, std::size_t half) {
    const std::size_t n = in.size();
    prefix_[0] = 0.0;
    for (std::size_t k = 0; k < n; ++k) prefix_[k + 1] = prefix_[k] + in[k];
    for (std::size_t k = 0; k < n; ++k) {
        // Windows are cut at both ends and divided by their actual width, so edge bins average
        // fewer values.
        const std::size_t lo = k > half ? k - half : 0;
        const std::size_t hi = std::min(n, k + half + 1);
        out[k] = (prefix_[hi] - prefix_[lo]) / double(hi - lo);
    }
}

void SpectralEnvelope::build(std::span<const float> power, double spacing) {
    const std::size_t n = magnitude_.size();
    for (std::size_t k = 0; k < n; ++k) magnitude_[k] = std::sqrt(double(power[k]));
    // Spacing 8 gives half 4, a window of 9 bins; any spacing below 3 gives 1.
    const auto half = static_cast<std::size_t>(std::max(1.0, std::round(spacing / 2.0)));
    running_mean(magnitude_, smooth_, half);
    running_mean(smooth_, magnitude_, half);
    peak_ = 0.0;
    for (double v : magnitude_) peak_ = std::max(peak_, v);
}

double SpectralEnvelope::at(double bin) const {
    const std::size_t n = magnitude_.size();
    // Negative and NaN positions both read bin 0.
    if (!(bin >= 0.0)) return magnitude_[0];
    if (bin >= double(n - 1)) return magnitude_[n - 1];  // flat past the top, like a held level
    const auto whole = static_cast<std::size_t>(bin);
    const double frac = bin - double(whole);
    const std::size_t next = std::min(whole + 1, n - 1);
    return magnitude_[whole] * (1.0 - frac) + magnitude_[next] * frac;
}

}  // namespace orvella::stretch
