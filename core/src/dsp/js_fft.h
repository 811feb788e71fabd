#pragma once

// The engine's complex transform: an iterative radix-2 FFT on split real and imaginary float
// arrays, computed in place. The phase vocoder and the spectral noise reduction both use it, and
// its operation order is fixed so their output repeats bit for bit.

#include <span>

namespace orvella::dsp {

// Transforms (real, imag) in place; the length must be a power of two and both arrays the same
// length, otherwise nothing is touched. The inverse divides by the length, so forward then
// inverse returns the input within float rounding.
void js_fft(std::span<float> real, std::span<float> imag, bool inverse);

}  // namespace orvella::dsp
