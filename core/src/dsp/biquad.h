#pragma once

// Second-order filter design and the direct-form-I state that runs it. Every built-in effect
// that filters shares these, so one formula set decides how all of them sound.

#include <cmath>
#include <cstdint>

namespace orvella::dsp {

// The numbers are part of the "filter" kind's "type" mapping and of band records: keep them.
enum class FilterType : std::uint8_t {
    LowPass = 0,    // q is a resonance in dB (linear Q = 10^(q/20))
    HighPass = 1,   // q is a resonance in dB
    BandPass = 2,   // 0 dB peak; q is a linear Q
    LowShelf = 3,   // shelf slope 1; q ignored; gain in dB
    HighShelf = 4,  // shelf slope 1; q ignored; gain in dB
    Peaking = 5,    // q linear; gain in dB
    Notch = 6,      // q linear
    AllPass = 7,    // q linear
};

// The linear Q of every fixed crossover stage: Butterworth, so two stages in a row make a
// Linkwitz-Riley pair whose low and high outputs stay in phase and add back to unity gain.
// The crossover designs read it as a linear Q; the low- and high-pass types of design() read
// their q as a resonance in dB, where 0.7071 would mean a linear Q of 1.085 and a bump of
// several dB at the crossover of every split built from them.
inline constexpr double kCrossoverQ = 0.7071;

// A normalised biquad (a0 divided out).
struct Coefficients {
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    static constexpr Coefficients identity() { return {1.0, 0.0, 0.0, 0.0, 0.0}; }
    static constexpr Coefficients silent() { return {}; }

    // Designs one filter. Never fails: a design at or beyond the band edges falls back to the
    // identity or the silent filter, and a degenerate one (NaN rate or frequency) to the identity.
    static Coefficients design(FilterType type, double frequency, double q, double gain_db, double sample_rate);

    // The crossover pair at a frequency: Butterworth low- and high-pass (linear Q kCrossoverQ),
    // with the band-edge fallbacks of design().
    static Coefficients crossover_low(double frequency, double sample_rate);
    static Coefficients crossover_high(double frequency, double sample_rate);
    // The all-pass that two stages of the crossover pair at this frequency add to the bands they
    // split (their sum): a band that bypasses that split passes this to stay in phase with them.
    static Coefficients crossover_all_pass(double frequency, double sample_rate) {
        return design(FilterType::AllPass, frequency, kCrossoverQ, 0.0, sample_rate);
    }

    friend bool operator==(const Coefficients&, const Coefficients&) = default;
};

// History of one biquad on one channel.
struct BiquadState {
    double x1 = 0.0;  // last input
    double x2 = 0.0;  // input before it
    double y1 = 0.0;  // last output
    double y2 = 0.0;  // output before it

    // One sample through the filter. A non-finite result means the filter blew up: the history
    // is dropped and the sample comes out as 0, so the next one starts from silence.
    double tick(const Coefficients& k, double x) {
        const double y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
        if (!std::isfinite(y)) {
            clear();
            return 0.0;
        }
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void clear() { *this = BiquadState{}; }
};

// A sample as it may enter a filter: non-finite input counts as silence.
inline float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

// One stage of a chain: ticks the sample and rounds to 32 bits, the form in which the next
// stage (or the buffer) receives it.
inline float tick_stage(BiquadState& state, const Coefficients& k, float x) {
    return finite_or_zero(static_cast<float>(state.tick(k, finite_or_zero(x))));
}

}  // namespace orvella::dsp
