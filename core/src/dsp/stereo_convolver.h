#pragma once

// A left and a right convolver whose responses share one loudness gain: -58 dB over their joint
// rms, scaled down at higher rates, where the same response holds proportionally more samples.

#include <span>

#include "dsp/convolver.h"

namespace orvella::dsp {

class StereoConvolver {
public:
    // Scales copies of both responses by gain() and builds the two convolvers from them.
    StereoConvolver(std::span<const float> left, std::span<const float> right, double sample_rate);

    // The common gain: 1 for an empty left response, else 0.0012589254117941662 / rms with rms over
    // both responses but divided by twice the left length only, held at 10.07140329435333 (its value
    // at rms 1.25e-4) for quieter or non-finite rms; then × 44100 / rate when the rate is above 0.
    static float gain(std::span<const float> left, std::span<const float> right, double sample_rate);

    Convolver& left() { return left_; }
    Convolver& right() { return right_; }
    // Silences both convolvers without reallocating.
    void clear();

private:
    StereoConvolver(float gain, std::span<const float> left, std::span<const float> right);

    Convolver left_;
    Convolver right_;
};

}  // namespace orvella::dsp
