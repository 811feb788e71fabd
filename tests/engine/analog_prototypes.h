#pragma once

// Frequency responses of the second-order filter types, evaluated from their analog prototypes
// through the bilinear transform with the centre frequency prewarped: the digital frequency f
// maps to the normalised analog frequency tan(pi f / sr) / tan(pi f0 / sr). The transform maps
// the complex response exactly, phase included, so a design can be checked against it in full
// (an all-pass has nothing but phase). This is worked out independently of the engine's
// coefficient formulas, so it can check them.

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace orvella::test {

enum class Prototype { LowPass, HighPass, BandPass, LowShelf, HighShelf, Peaking, Notch, AllPass };

struct Section {
    Prototype type;
    double f0;       // Hz
    double q;        // linear quality factor
    double gain_db;  // shelves and peaking only
};

inline std::complex<double> prototype_response(const Section& section, double frequency, double sample_rate) {
    using C = std::complex<double>;
    const double omega = std::tan(std::numbers::pi * frequency / sample_rate) /
                         std::tan(std::numbers::pi * section.f0 / sample_rate);
    const C s(0.0, omega);
    const double Q = section.q;
    const double A = std::pow(10.0, section.gain_db / 40.0);
    const C resonant = s * s + s / Q + 1.0;
    const double shelf = std::sqrt(2.0 * A);  // sqrt(A)/Q with the shelf slope 1 (1/Q = sqrt 2)
    C h;
    switch (section.type) {
        case Prototype::LowPass: h = 1.0 / resonant; break;
        case Prototype::HighPass: h = s * s / resonant; break;
        case Prototype::BandPass: h = (s / Q) / resonant; break;
        case Prototype::Notch: h = (s * s + 1.0) / resonant; break;
        case Prototype::AllPass: h = (s * s - s / Q + 1.0) / resonant; break;
        case Prototype::Peaking: h = (s * s + s * (A / Q) + 1.0) / (s * s + s / (A * Q) + 1.0); break;
        case Prototype::LowShelf: h = A * (s * s + shelf * s + A) / (A * s * s + shelf * s + 1.0); break;
        case Prototype::HighShelf: h = A * (A * s * s + shelf * s + 1.0) / (s * s + shelf * s + A); break;
    }
    return h;
}

inline double prototype_magnitude(const Section& section, double frequency, double sample_rate) {
    return std::abs(prototype_response(section, frequency, sample_rate));
}

inline double chain_magnitude(const std::vector<Section>& sections, double frequency, double sample_rate) {
    double magnitude = 1.0;
    for (const Section& section : sections) magnitude *= prototype_magnitude(section, frequency, sample_rate);
    return magnitude;
}

}  // namespace orvella::test
