#pragma once

// Measurements for pitch shifters: the exact frequency of one partial, and how far a signal's
// magnitude spectrum lies from an ideal one. Used by the stretcher's tests and its benchmark
// against another stretcher, so both are judged by the same rules.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

#include "dsp/js_fft.h"

namespace orvella::test {

// Hann-windowed DFT of `length` samples from `start`, at one frequency, phase referred to sample 0.
inline std::complex<double> windowed_tone(const std::vector<float>& x, std::size_t start, std::size_t length,
                                          double frequency, double rate) {
    std::complex<double> sum = 0.0;
    const double step = 2.0 * std::numbers::pi * frequency / rate;
    for (std::size_t n = 0; n < length; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(n) / double(length));
        sum += w * double(x[start + n]) * std::polar(1.0, -step * double(start + n));
    }
    return sum;
}

// The frequency of the partial near `guess` in x[from..]: the phase advance of that partial
// between two windows, the windows moved further apart in stages so each stage's estimate stays
// inside the next stage's unambiguous range. The guess must lie within rate / 512 of the truth.
inline double partial_frequency(const std::vector<float>& x, std::size_t from, double guess, double rate,
                                std::size_t window = 8192) {
    double f = guess;
    const std::size_t span = x.size() - from - window;
    for (std::size_t gap = 256; gap <= span; gap *= 4) {
        const std::complex<double> a = windowed_tone(x, from, window, f, rate);
        const std::complex<double> b = windowed_tone(x, from + gap, window, f, rate);
        f += std::arg(b / a) * rate / (2.0 * std::numbers::pi * double(gap));
    }
    return f;
}

inline double cents(double measured, double wanted) { return 1200.0 * std::log2(measured / wanted); }

// Hann-windowed magnitude spectrum of x[from .. from + length) (length a power of two).
inline std::vector<double> magnitude_spectrum(const std::vector<float>& x, std::size_t from, std::size_t length) {
    std::vector<float> re(length), im(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(n) / double(length));
        re[n] = float(w * double(x[from + n]));
    }
    orvella::dsp::js_fft(re, im, false);
    std::vector<double> magnitude(length / 2);
    for (std::size_t k = 0; k < magnitude.size(); ++k) magnitude[k] = std::hypot(double(re[k]), double(im[k]));
    return magnitude;
}

// sum (|X| - |I|)^2 / sum |I|^2 in dB over the bins up to max_hz of the windowed spectra of
// x[from ..] and ideal[ideal_from ..]: how far the magnitude spectrum is from the ideal one
// (missing, misplaced, spurious or wrongly levelled partials all count).
inline double spectrum_error_db(const std::vector<float>& x, std::size_t from, const std::vector<float>& ideal,
                                std::size_t ideal_from, std::size_t length, double rate, double max_hz) {
    const std::vector<double> got = magnitude_spectrum(x, from, length);
    const std::vector<double> want = magnitude_spectrum(ideal, ideal_from, length);
    const std::size_t top = std::min(got.size(), std::size_t(max_hz * double(length) / rate));
    double error = 0.0, reference = 0.0;
    for (std::size_t k = 1; k < top; ++k) {
        error += (got[k] - want[k]) * (got[k] - want[k]);
        reference += want[k] * want[k];
    }
    return 10.0 * std::log10(error / reference);
}

}  // namespace orvella::test
