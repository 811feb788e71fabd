#pragma once

// The low-frequency oscillator of the modulation effects. Its sine comes from the engine's own
// deterministic routines, so modulated output repeats bit for bit on every machine.

#include <cstdint>

namespace orvella::dsp {

enum class LfoShape : std::uint8_t { Sine = 0, Square = 1, Triangle = 2 };

struct Lfo {
    double rate = 0.0;       // cycles per second
    double increment = 0.0;  // phase advance per sample; 0 until prepared
    double phase = 0.0;      // 0 (inclusive) to 1 (exclusive)
    LfoShape shape = LfoShape::Sine;

    // Phase back to 0; the increment follows the rate at this sample rate from now on.
    void prepare(double sample_rate) {
        phase = 0.0;
        increment = increment_for(rate, sample_rate);
    }
    // A rate change keeps the phase; before prepare (sample rate 0) only the rate is stored.
    void set_rate(double new_rate, double sample_rate) {
        rate = new_rate;
        if (sample_rate > 0.0) increment = increment_for(rate, sample_rate);
    }
    void reset() { phase = 0.0; }

    // The current value in -1..1; the phase does not move.
    double value() const;
    // One sample on. A phase below 1 is left alone, so an increment of 0 holds the LFO still.
    void advance();

private:
    static double increment_for(double rate, double sample_rate) {
        return sample_rate > 0.0 ? rate / sample_rate : 0.0;
    }
};

}  // namespace orvella::dsp
