/*
 * Turns a filter type, frequency, q, gain and sample rate into normalised biquad coefficients
 * through one shared formula set, design_with, which every public entry point calls. design()
 * reads the low- and high-pass q as a resonance in dB, while the crossover pair reads it as a
 * linear Q, so kCrossoverQ yields Butterworth stages. Band-edge and degenerate inputs end in the
 * identity or the silent filter instead of in non-finite coefficients.
 */
#include "dsp/biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvella::dsp {

namespace {

// How the low- and high-pass types read their q.
enum class PassQ { ResonanceDb, Linear };

Coefficients design_with(FilterType type, double frequency, double q, double gain_db, double sample_rate,
                         PassQ pass_q) {
    // Normalised frequency; a NaN passes the clamp untouched and ends as the identity below.
    const double w = std::clamp(frequency / (0.5 * sample_rate), 0.0, 1.0);
    // At or above Nyquist, high-pass and band-pass pass nothing and every other type passes the
    // signal unchanged; e.g. 30000 Hz at 48000 Hz gives 1.25, clamped to 1.
    if (w >= 1.0) {
        return (type == FilterType::HighPass || type == FilterType::BandPass) ? Coefficients::silent()
                                                                              : Coefficients::identity();
    }
    // At 0 Hz or a negative frequency, low-pass and band-pass pass nothing and the rest become the
    // identity.
    if (w <= 0.0) {
        return (type == FilterType::LowPass || type == FilterType::BandPass) ? Coefficients::silent()
                                                                             : Coefficients::identity();
    }

    const double omega = std::numbers::pi * w;
    const double s = std::sin(omega);
    const double c = std::cos(omega);
    // A is the square root of the linear gain: 6 dB gives 10^(6/40) ≈ 1.413; only the shelf and
    // peaking cases read it.
    const double A = std::pow(10.0, gain_db / 40.0);
    // q is held above 1e-9 so a zero or negative linear Q cannot divide by zero.
    const double alpha_q = s / (2.0 * std::max(q, 1e-9));
    // Resonance reading: the linear Q is 10^(q/20), so q = 0 dB gives Q 1 and q = 6 dB gives Q ≈
    // 1.995; the floor above does not apply here.
    const double alpha_r = pass_q == PassQ::Linear ? alpha_q : s / (2.0 * std::pow(10.0, q / 20.0));
    // The shelf term for slope 1; only the two shelf cases use it.
    const double B = std::sqrt(2.0) * std::sqrt(A) * s;

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    switch (type) {
        case FilterType::LowPass:
            b0 = (1.0 - c) / 2.0;
            b1 = 1.0 - c;
            b2 = (1.0 - c) / 2.0;
            a0 = 1.0 + alpha_r;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha_r;
            break;
        case FilterType::HighPass:
            b0 = (1.0 + c) / 2.0;
            b1 = -(1.0 + c);
            b2 = (1.0 + c) / 2.0;
            a0 = 1.0 + alpha_r;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha_r;
            break;
        case FilterType::BandPass:
            b0 = alpha_q;
            b1 = 0.0;
            b2 = -alpha_q;
            a0 = 1.0 + alpha_q;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha_q;
            break;
        case FilterType::LowShelf:
            b0 = A * ((A + 1.0) - (A - 1.0) * c + B);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
            b2 = A * ((A + 1.0) - (A - 1.0) * c - B);
            a0 = (A + 1.0) + (A - 1.0) * c + B;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
            a2 = (A + 1.0) + (A - 1.0) * c - B;
            break;
        case FilterType::HighShelf:
            b0 = A * ((A + 1.0) + (A - 1.0) * c + B);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
            b2 = A * ((A + 1.0) + (A - 1.0) * c - B);
            a0 = (A + 1.0) - (A - 1.0) * c + B;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
            a2 = (A + 1.0) - (A - 1.0) * c - B;
            break;
        case FilterType::Peaking:
            b0 = 1.0 + alpha_q * A;
            b1 = -2.0 * c;
            b2 = 1.0 - alpha_q * A;
            a0 = 1.0 + alpha_q / A;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha_q / A;
            break;
        case FilterType::Notch:
            b0 = 1.0;
            b1 = -2.0 * c;
            b2 = 1.0;
            a0 = 1.0 + alpha_q;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha_q;
            break;
        case FilterType::AllPass:
            b0 = 1.0 - alpha_q;
            b1 = -2.0 * c;
            b2 = 1.0 + alpha_q;
            a0 = 1.0 + alpha_q;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha_q;
            break;
    }

    // A NaN frequency or rate gets here with w, s and c all NaN, so a0 is NaN and the result is
    // the identity; a NaN q or gain ends the same way.
    if (a0 == 0.0 || !std::isfinite(a0)) return Coefficients::identity();
    // Dividing by a0 makes a0 = 1 implicit, the form BiquadState::tick expects.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

Coefficients Coefficients::design(FilterType type, double frequency, double q, double gain_db, double sample_rate) {
    return design_with(type, frequency, q, gain_db, sample_rate, PassQ::ResonanceDb);
}

Coefficients Coefficients::crossover_low(double frequency, double sample_rate) {
    // PassQ::Linear lets kCrossoverQ enter alpha directly instead of as dB; the 0 dB gain only
    // sets A = 1, which low- and high-pass do not read.
    return design_with(FilterType::LowPass, frequency, kCrossoverQ, 0.0, sample_rate, PassQ::Linear);
}

Coefficients Coefficients::crossover_high(double frequency, double sample_rate) {
    return design_with(FilterType::HighPass, frequency, kCrossoverQ, 0.0, sample_rate, PassQ::Linear);
}

}  // namespace orvella::dsp
