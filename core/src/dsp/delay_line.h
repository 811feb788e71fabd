#pragma once

// A fractional circular delay for one channel, sized once at prepare and never reallocated
// while processing.

#include <cstddef>
#include <vector>

namespace orvella::dsp {

class DelayLine {
public:
    // Allocates a zeroed line of the given length (at least 2, the shortest line a fractional
    // read can interpolate in). Prepare-time only.
    void resize(std::size_t length);
    // Every sample 0, write index 0.
    void clear();

    std::size_t length() const { return buffer_.size(); }
    std::size_t write_index() const { return write_; }

    // Stores x at the write index; a non-finite sample is stored as 0.
    void write(float x);
    // The sample `delay` frames back from the write index, linearly interpolated. The delay is
    // held to 0 .. length - 2 so the read never leaves the line; a NaN delay reads at 0.
    float read(double delay) const;
    // The same read with the interpolation between the two neighbours done in 32-bit floats, for
    // the echo whose exact output was fixed that way.
    float read_single(double delay) const;
    // The write index moves on by one, wrapping.
    void advance();

private:
    // The two samples a read interpolates between and how far past the first it lies.
    struct Neighbours {
        float before;
        float after;
        double frac;
    };
    Neighbours neighbours(double delay) const;

    std::vector<float> buffer_;
    std::size_t write_ = 0;
};

}  // namespace orvella::dsp
