#pragma once

// Fractional reads from a circular buffer at a position measured from its write index, as the
// reverb's predelay and feedback lines use them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace orvella::dsp {

// Brings a position into 0 .. length by whole turns of the buffer. A tiny negative position plus
// the length can round to exactly the length; the reader below keeps such a position inside.
inline double wrap_position(double pos, std::size_t length) {
    const double n = static_cast<double>(length);
    if (pos < 0.0) {
        while (pos < 0.0) pos += n;
    } else {
        while (pos >= n) pos -= n;
    }
    return pos;
}

// Linear interpolation at a wrapped position between sample k and the next one (the first after
// the last). k is held to the last sample, so a position that rounded up to the length reads the
// first sample with full weight instead of one past the buffer. Computed in double precision.
inline double interpolate_circular(std::span<const float> buffer, double pos) {
    const std::size_t n = buffer.size();
    const std::size_t k = std::min(n - 1, static_cast<std::size_t>(std::floor(pos)));
    const double frac = pos - static_cast<double>(k);
    const std::size_t next = k + 1 == n ? 0 : k + 1;
    return static_cast<double>(buffer[k]) * (1.0 - frac) + static_cast<double>(buffer[next]) * frac;
}

}  // namespace orvella::dsp
