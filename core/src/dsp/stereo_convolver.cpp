/*
 * Builds the two convolvers from copies of the left and right responses, multiplied by one shared
 * gain taken from their joint energy and the sample rate. The public constructor delegates to the
 * private one, so that gain is computed once, before either copy is made.
 */
#include "dsp/stereo_convolver.h"

#include <cmath>
#include <vector>

namespace orvella::dsp {

namespace {

std::vector<float> scaled(std::span<const float> response, float gain) {
    std::vector<float> out(response.begin(), response.end());
    for (float& x : out) x *= gain;
    return out;
}

}  // namespace

float StereoConvolver::gain(std::span<const float> left, std::span<const float> right, double sample_rate) {
    double gain = 1.0;
    if (!left.empty()) {
        double energy = 0.0;
        for (float x : left) energy += static_cast<double>(x) * static_cast<double>(x);
        for (float x : right) energy += static_cast<double>(x) * static_cast<double>(x);
        const double rms = std::sqrt(energy / (2.0 * static_cast<double>(left.size())));
        // A silent (or broken) response would otherwise get an unbounded gain.
        gain = (rms < 1.25e-4 || !std::isfinite(rms)) ? 10.07140329435333 : 0.0012589254117941662 / rms;
    }
    // At 96000 Hz, for example, the gain is multiplied by 44100 / 96000, about 0.459; a rate of 0
    // or below leaves it unscaled.
    if (sample_rate > 0.0) gain *= 44100.0 / sample_rate;
    return static_cast<float>(gain);
}

StereoConvolver::StereoConvolver(std::span<const float> left, std::span<const float> right, double sample_rate)
    : StereoConvolver(gain(left, right, sample_rate), left, right) {}

StereoConvolver::StereoConvolver(float gain, std::span<const float> left, std::span<const float> right)
    : left_(scaled(left, gain)), right_(scaled(right, gain)) {}

void StereoConvolver::clear() {
    left_.clear();
    right_.clear();
}

}  // namespace orvella::dsp
