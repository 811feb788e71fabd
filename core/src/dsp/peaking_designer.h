#pragma once

// The peaking bell of Coefficients::design with everything that does not depend on the gain worked
// out once. A dynamic band redesigns its bell whenever its gain moves, which can be every sample;
// this leaves one power and a few products per redesign, with the same results bit for bit.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/biquad.h"

namespace orvella::dsp {

class PeakingDesigner {
public:
    PeakingDesigner() = default;

    // The same frequency, q and rate that Coefficients::design would get.
    PeakingDesigner(double frequency, double q, double sample_rate) {
        const double w = std::clamp(frequency / (0.5 * sample_rate), 0.0, 1.0);
        at_band_edge_ = w >= 1.0 || w <= 0.0;
        const double omega = std::numbers::pi * w;
        const double s = std::sin(omega);
        cos_term_ = -2.0 * std::cos(omega);
        alpha_q_ = s / (2.0 * std::max(q, 1e-9));
    }

    // Coefficients::design(FilterType::Peaking, frequency, q, gain_db, sample_rate).
    Coefficients design(double gain_db) const {
        if (at_band_edge_) return Coefficients::identity();
        const double A = std::pow(10.0, gain_db / 40.0);
        const double a0 = 1.0 + alpha_q_ / A;
        if (a0 == 0.0 || !std::isfinite(a0)) return Coefficients::identity();
        return {(1.0 + alpha_q_ * A) / a0, cos_term_ / a0, (1.0 - alpha_q_ * A) / a0, cos_term_ / a0,
                (1.0 - alpha_q_ / A) / a0};
    }

private:
    bool at_band_edge_ = true;
    double cos_term_ = 0.0;  // b1 and a1 before normalising: -2 cos(omega)
    double alpha_q_ = 0.0;
};

}  // namespace orvella::dsp
