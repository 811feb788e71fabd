#pragma once

// In-place radix-2 complex transform on split real and imaginary arrays, all in 32-bit floats.
// The forward transform is unscaled; the inverse divides by the size.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvella::dsp {

class Fft {
public:
    // size: a power of two, 1 or more. Builds the tables; allocation happens only here.
    explicit Fft(std::size_t size);

    std::size_t size() const { return size_; }

    // Transforms the first size() values of both arrays in place (each must hold that many).
    void run(std::span<float> real, std::span<float> imag, bool inverse) const;

private:
    std::vector<float> cos_;                   // cos(2πk/N), k < N/2
    std::vector<float> sin_;                   // sin(2πk/N), k < N/2
    std::vector<std::uint64_t> bit_reversal_;  // log2(N)-bit reversal of each index
    // The twiddles each pass uses, copied out of the tables so every pass reads them contiguously:
    // the pass over spans of 2h holds cos/sin table[j·N/(2h)] for j < h at offset h - 1.
    std::vector<float> pass_cos_;
    std::vector<float> pass_sin_;
    std::size_t size_;
};

}  // namespace orvella::dsp
