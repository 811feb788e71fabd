#pragma once

// The low-pass biquad shared by the console, mixer-drive and tone-stack kernels: one design
// (bilinear, from a normalised frequency and a resonance) and two step forms, direct form I
// with its own history and transposed direct form II.

#include "orvella/airwindows/math.h"

namespace orvella::airwindows::kernels {

inline constexpr double kPi = 3.141592653589793;

struct LowpassCoefficients {
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0;
};

// Bilinear low-pass at normalised frequency `frequency` (cycles per sample) and resonance q.
// The caller limits the frequency below Nyquist; the design itself does not.
inline LowpassCoefficients design_lowpass(double frequency, double q) {
    const double k = math::tan(kPi * frequency);
    const double k2 = k * k;
    const double norm = 1.0 / (1.0 + k / q + k2);
    LowpassCoefficients c;
    c.a0 = k2 * norm;
    c.a1 = 2.0 * c.a0;
    c.a2 = c.a0;
    c.b1 = 2.0 * (k2 - 1.0) * norm;
    c.b2 = (1.0 - k / q + k2) * norm;
    return c;
}

// Direct-form-I history of one channel.
struct DirectFormOneHistory {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// A stereo direct-form-I low-pass: frequency, resonance, five coefficients, then the left and
// right histories (fifteen values, all zero when fresh).
struct StereoLowpassDF1 {
    double frequency = 0.0;
    double resonance = 0.0;
    LowpassCoefficients c;
    DirectFormOneHistory channel[2];

    // Designs with the frequency limited to 0.49 of the sample rate; the stored frequency stays
    // the requested one.
    void design(double requested_frequency, double q) {
        frequency = requested_frequency;
        resonance = q;
        c = design_lowpass(requested_frequency < 0.49 ? requested_frequency : 0.49, q);
    }

    double step(int ch, double x) {
        DirectFormOneHistory& h = channel[ch];
        const double y = c.a0 * x + c.a1 * h.x1 + c.a2 * h.x2 - c.b1 * h.y1 - c.b2 * h.y2;
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        return y;
    }
};

// One mono transposed-direct-form-II low-pass: frequency, resonance, five coefficients, two
// state values (nine values, all zero when fresh).
struct LowpassTDF2 {
    double frequency = 0.0;
    double resonance = 0.0;
    LowpassCoefficients c;
    double s1 = 0.0, s2 = 0.0;

    // New coefficients; the state carries on.
    void design(double f, double q) {
        frequency = f;
        resonance = q;
        c = design_lowpass(f, q);
    }

    double step(double x) {
        const double out = c.a0 * x + s1;
        s1 = c.a1 * x - c.b1 * out + s2;
        s2 = c.a2 * x - c.b2 * out;
        return out;
    }
};

}  // namespace orvella::airwindows::kernels
