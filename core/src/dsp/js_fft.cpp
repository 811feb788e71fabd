/*
 * A self-contained radix-2 transform that works out each stage's twiddles by a running rotation in
 * double precision instead of from tables, rounding every butterfly result back to float. It
 * returns without touching the data when the arrays differ in length, when the length is not a
 * power of two, or when the length is 0 or 1.
 */
#include "dsp/js_fft.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

namespace orvella::dsp {

namespace {

bool is_power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

void bit_reverse(std::span<float> real, std::span<float> imag) {
    const std::size_t n = real.size();
    std::size_t j = 0;
    // j is kept equal to the bit reversal of i by adding one from the top end: set bits are
    // cleared from the high end until a clear bit is found, which is then set. For n = 8, i = 1,
    // 2, 3 give j = 4, 2, 6.
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t bit = n >> 1;
        while ((j & bit) != 0) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
        if (i < j) {
            std::swap(real[i], real[j]);
            std::swap(imag[i], imag[j]);
        }
    }
}

}  // namespace

void js_fft(std::span<float> real, std::span<float> imag, bool inverse) {
    const std::size_t n = real.size();
    if (imag.size() != n || !is_power_of_two(n)) return;
    if (n <= 1) return;
    bit_reverse(real, imag);
    for (std::size_t len = 2; len <= n; len <<= 1) {
        // The exponent is negative forward and positive on the inverse. The twiddle restarts at 1
        // for each group and is rotated by (c, s) after every butterfly, so at step k it equals
        // e^(±2πik/len) up to the rounding of the recurrence.
        const double theta = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(len);
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        const std::size_t half = len / 2;
        for (std::size_t g = 0; g < n; g += len) {
            double wr = 1.0;
            double wi = 0.0;
            for (std::size_t k = 0; k < half; ++k) {
                const std::size_t u = g + k;
                const std::size_t l = u + half;
                const double tr = wr * double(real[l]) - wi * double(imag[l]);
                const double ti = double(imag[l]) * wr + double(real[l]) * wi;
                real[l] = static_cast<float>(double(real[u]) - tr);
                imag[l] = static_cast<float>(double(imag[u]) - ti);
                real[u] = static_cast<float>(tr + double(real[u]));
                imag[u] = static_cast<float>(ti + double(imag[u]));
                const double next_wi = wi * c + wr * s;
                wr = c * wr - s * wi;
                wi = next_wi;
            }
        }
    }
    // Dividing by n in double means a forward transform followed by an inverse returns the input,
    // up to rounding.
    if (inverse) {
        const double scale = static_cast<double>(n);
        for (float& v : real) v = static_cast<float>(double(v) / scale);
        for (float& v : imag) v = static_cast<float>(double(v) / scale);
    }
}

}  // namespace orvella::dsp
