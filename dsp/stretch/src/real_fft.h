#pragma once

// A real-input FFT of a power-of-two size for the stretcher's frames, computed through a complex
// transform of half the size on split real and imaginary arrays. Tables and work space are
// allocated by configure; forward and inverse never allocate.

#include <cstddef>
#include <span>
#include <vector>

namespace orvella::stretch {

class RealFft {
public:
    // size: a power of two, at least 4. Allocates.
    void configure(std::size_t size);
    std::size_t size() const { return size_; }
    std::size_t bins() const { return size_ / 2 + 1; }

    // time (size samples) -> bins() complex values of the unnormalised transform.
    void forward(std::span<const float> time, std::span<float> real, std::span<float> imag);
    // bins() complex values -> size samples, scaled by size (the caller divides). The imaginary
    // parts of bin 0 and of the top bin are ignored.
    void inverse(std::span<const float> real, std::span<const float> imag, std::span<float> time);

private:
    // Complex transform of half the size on the work arrays, in place; forward sign.
    void complex_forward(float* re, float* im);

    std::size_t size_ = 0;
    std::size_t half_ = 0;
    std::vector<std::size_t> bit_reversed_;  // pairs (i, j) with i < j, flattened
    std::vector<float> stage_cos_, stage_sin_;  // per stage, contiguous twiddles for k = 0..len/2-1
    std::vector<float> split_cos_, split_sin_;  // e^{-2 pi i k / size} for the real/complex split
    std::vector<float> work_re_, work_im_;
};

}  // namespace orvella::stretch
