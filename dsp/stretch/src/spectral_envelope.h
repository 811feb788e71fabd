#pragma once

// A spectral envelope for formant handling: the magnitude spectrum smoothed over about one
// harmonic spacing (two passes of a running mean, a triangle), so the partials of a voice melt
// into the resonances that shape them. The stretcher scales each output bin by the envelope it
// should have over the envelope it got from the transposition.

#include <cstddef>
#include <span>
#include <vector>

namespace orvella::stretch {

class SpectralEnvelope {
public:
    void configure(std::size_t bins);  // allocates

    // From the power spectrum, smoothing over `spacing` bins (the fundamental's spacing).
    void build(std::span<const float> power, double spacing);
    // The envelope at a fractional bin, linearly interpolated; held at its end values outside.
    double at(double bin) const;
    double peak() const { return peak_; }

private:
    void running_mean(std::span<const double> in, std::span<double> out, std::size_t half);

    std::vector<double> magnitude_, smooth_, prefix_;
    double peak_ = 0.0;
};

}  // namespace orvella::stretch
