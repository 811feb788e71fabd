#pragma once

// The impulse responses the convolution effects synthesise at prepare time from seeded noise, so
// that no response files exist. Each call gives the same samples for the same arguments.

#include <cstddef>
#include <vector>

namespace orvella::effects {

// One of six rooms (0 smallest .. 4 largest hall, 5 a plate-like space; larger indices give 5) for
// channel 0 or 1 at a rate (below 3000 Hz or non-finite: 44100). Peak-normalised, faded to 0.
std::vector<float> builtin_impulse(std::size_t room, unsigned channel, double sample_rate);

// 40 ms of low-passed noise under a cubic decay: a loudspeaker cabinet. A higher presence (0..1)
// is brighter. Peak-normalised.
std::vector<float> cabinet_impulse(unsigned channel, double presence, double sample_rate);

// A plate envelope size seconds long whose shape follows decay, cut off at hold seconds with a
// short linear gate edge. Not normalised (the stereo convolver's gain levels it).
std::vector<float> gated_plate_impulse(unsigned channel, double size, double decay, double hold, double sample_rate);

}  // namespace orvella::effects
