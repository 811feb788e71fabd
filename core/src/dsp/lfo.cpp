/*
 * Evaluates the oscillator's shape at its current phase and steps the phase by the prepared
 * increment, wrapping it back into 0..1.
 */
#include "dsp/lfo.h"

#include <cmath>

#include "orvella/airwindows/math.h"

namespace orvella::dsp {

double Lfo::value() const {
    const double p = phase;
    switch (shape) {
        case LfoShape::Sine:
            return airwindows::math::sin(2.0 * 3.141592653589793 * p);
        case LfoShape::Square:
            if (p == 0.0) return 0.0;
            return p < 0.5 ? 1.0 : -1.0;
        case LfoShape::Triangle:
            if (p < 0.25) return 4.0 * p;
            if (p < 0.75) return 2.0 - 4.0 * p;
            return 4.0 * p - 4.0;
    }
    return 0.0;
}

void Lfo::advance() {
    phase = phase + increment;
    // Only the fraction is kept, so a phase of 0.9 plus an increment of 0.3 gives 1.2, which
    // becomes 0.2.
    if (phase >= 1.0) phase = phase - std::floor(phase);
}

}  // namespace orvella::dsp
