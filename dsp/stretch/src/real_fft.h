#pragma once

// A real-input FFT of a power-of-two size for the stretcher's frames, computed through a complex
// transform of half the size on split real and imaginary arrays. Tables and work space are
// allocated by configure; forward and inverse never allocate.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvella::stretch {

class RealFft {
public:
    // size: a power of two, at least 4. Allocates.
    void configure(std::size_t size);
    std::size_t size() const { return size_; }
    std::size_t bins() const { return size_ / 2 + 1; }
    // cos and sin of 2 pi k / size for 0 <= k < size, from the transform's own table.
    float turn_cos(std::size_t k) const { return split_cos_[k <= half_ ? k : size_ - k]; }
    float turn_sin(std::size_t k) const { return k <= half_ ? -split_sin_[k] : split_sin_[size_ - k]; }

    // time (size samples) -> bins() complex values of the unnormalised transform.
    void forward(std::span<const float> time, std::span<float> real, std::span<float> imag);
    // bins() complex values -> size samples, scaled by size (the caller divides). The imaginary
    // parts of bin 0 and of the top bin are ignored.
    void inverse(std::span<const float> real, std::span<const float> imag, std::span<float> time);

private:
    // Complex transform of half the size on the work arrays, in place, forward sign; the input
    // must already be in bit-reversed order (the packing loops store it so).
    void complex_forward(float* re, float* im);
    // One radix-2 stage of length len, and two consecutive stages (len, 2 len) in one pass over
    // the data: the same arithmetic as two single stages, with half the memory traffic.
    void single_stage(float* re, float* im, std::size_t len, std::size_t table) const;
    void double_stage(float* re, float* im, std::size_t len, std::size_t table, std::size_t next_table) const;

    std::size_t size_ = 0;
    std::size_t half_ = 0;
    std::vector<std::uint32_t> bit_reversed_;  // index i of the half-size transform goes to this one
    std::vector<float> stage_cos_, stage_sin_;  // per stage, contiguous twiddles for k = 0..len/2-1
    std::vector<float> split_cos_, split_sin_;  // e^{-2 pi i k / size} for the real/complex split
    std::vector<float> work_re_, work_im_;
};

}  // namespace orvella::stretch
