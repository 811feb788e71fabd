/*
 * A radix-2 complex transform whose tables are all built once in the constructor. run first moves
 * both arrays into bit-reversed order using the precomputed index table. It then makes log2(N)
 * butterfly passes over spans of 2, 4, up to N, each pass reading its own contiguous slice of
 * twiddles. The inverse is finally scaled by 1/N. run only reads the tables, so one Fft can serve
 * any number of calls.
 */
#include "dsp/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "dsp/simd.h"
#include "orvella/internal_error.h"

namespace orvella::dsp {

namespace {

// One pass of butterflies over spans of 2·half. Each lane computes exactly the scalar butterfly.
ORVELLA_SIMD_CLONES
void butterflies(float* re, float* im, std::size_t n, std::size_t half, const float* cs, const float* sn,
                 bool inverse) {
    using simd::Float8;
    const std::size_t span = 2 * half;
    for (std::size_t g = 0; g < n; g += span) {
        float* __restrict ru = re + g;
        float* __restrict iu = im + g;
        float* __restrict rl = re + g + half;
        float* __restrict il = im + g + half;
        std::size_t j = 0;
        // half is a power of two, so when it is 8 or more the vector loop ends exactly at half and
        // the scalar loop below does nothing. Spans with half 1, 2 or 4 take only the scalar loop.
        if (half >= 8) {
            for (; j < half; j += 8) {
                const Float8 c = simd::load8(cs + j), s = simd::load8(sn + j);
                const Float8 xr = simd::load8(rl + j), xi = simd::load8(il + j);
                // Forward multiplies the lower value by cos − i·sin and the inverse by cos +
                // i·sin; the upper slot then gets u + w and the lower slot u − w.
                const Float8 wr = inverse ? c * xr - s * xi : s * xi + c * xr;
                const Float8 wi = inverse ? c * xi + s * xr : c * xi - s * xr;
                const Float8 ur = simd::load8(ru + j), ui = simd::load8(iu + j);
                simd::store8(rl + j, ur - wr);
                simd::store8(il + j, ui - wi);
                simd::store8(ru + j, wr + ur);
                simd::store8(iu + j, wi + ui);
            }
        }
        for (; j < half; ++j) {
            const float c = cs[j], s = sn[j];
            const float wr = inverse ? c * rl[j] - s * il[j] : s * il[j] + c * rl[j];
            const float wi = inverse ? c * il[j] + s * rl[j] : c * il[j] - s * rl[j];
            rl[j] = ru[j] - wr;
            il[j] = iu[j] - wi;
            ru[j] = wr + ru[j];
            iu[j] = wi + iu[j];
        }
    }
}

}  // namespace

Fft::Fft(std::size_t size) : size_(size) {
    // A power of two has a single set bit, so size & (size − 1) is zero only for it; zero itself
    // is rejected separately.
    if (size == 0 || (size & (size - 1)) != 0) internal_error("transform size is not a power of two");
    const std::size_t half = size / 2;
    cos_.resize(half);
    sin_.resize(half);
    for (std::size_t k = 0; k < half; ++k) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
        cos_[k] = static_cast<float>(std::cos(angle));
        sin_[k] = static_cast<float>(std::sin(angle));
    }

    unsigned bits = 0;
    while ((std::size_t{1} << bits) < size) ++bits;
    bit_reversal_.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
        std::uint64_t r = 0;
        // Bit b of i moves to bit bits − 1 − b; for size 8, index 1 (001) maps to 4 (100) and
        // index 3 (011) maps to 6 (110).
        for (unsigned b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
        bit_reversal_[i] = r;
    }

    // Pass slices have lengths 1, 2, …, N/2, which sum to N − 1. For N = 8, h = 1 reads offset 0;
    // h = 2 reads offsets 1..2, which are table entries 0 and 2; h = 4 reads offsets 3..6, which
    // are entries 0..3.
    pass_cos_.resize(size > 1 ? size - 1 : 0);
    pass_sin_.resize(pass_cos_.size());
    for (std::size_t h = 1; h < size; h *= 2) {
        const std::size_t step = size / (2 * h);
        for (std::size_t j = 0; j < h; ++j) {
            pass_cos_[h - 1 + j] = cos_[j * step];
            pass_sin_[h - 1 + j] = sin_[j * step];
        }
    }
}

void Fft::run(std::span<float> real, std::span<float> imag, bool inverse) const {
    const std::size_t n = size_;
    // Longer arrays are accepted; only their first n values are touched.
    if (real.size() < n || imag.size() < n) internal_error("transform arrays shorter than the transform");
    float* re = real.data();
    float* im = imag.data();

    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = static_cast<std::size_t>(bit_reversal_[i]);
        // Swapping only when i < r exchanges each pair once, since a second swap would undo it;
        // self-reversed indices such as 0 stay where they are.
        if (i < r) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    // Spans double on each pass, so after log2(n) passes the bit-reversed input comes out in
    // natural order; for n = 1 no pass runs.
    for (std::size_t h = 1; h < n; h *= 2) {
        butterflies(re, im, n, h, pass_cos_.data() + (h - 1), pass_sin_.data() + (h - 1), inverse);
    }
    if (inverse) {
        const float scale = 1.0f / static_cast<float>(n);
        for (std::size_t i = 0; i < n; ++i) re[i] *= scale;
        for (std::size_t i = 0; i < n; ++i) im[i] *= scale;
    }
}

}  // namespace orvella::dsp
