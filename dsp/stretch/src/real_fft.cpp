#include "real_fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace orvella::stretch {

void RealFft::configure(std::size_t size) {
    size_ = size;
    half_ = size / 2;
    const std::size_t n = half_;

    bit_reversed_.assign(n, 0);
    std::size_t j = 0;
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t bit = n >> 1;
        while ((j & bit) != 0) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
        bit_reversed_[i] = static_cast<std::uint32_t>(j);
    }

    stage_cos_.clear();
    stage_sin_.clear();
    for (std::size_t len = 2; len <= n; len <<= 1) {
        for (std::size_t k = 0; k < len / 2; ++k) {
            const double angle = -2.0 * std::numbers::pi * double(k) / double(len);
            stage_cos_.push_back(float(std::cos(angle)));
            stage_sin_.push_back(float(std::sin(angle)));
        }
    }
    split_cos_.assign(n + 1, 0.0f);
    split_sin_.assign(n + 1, 0.0f);
    for (std::size_t k = 0; k <= n; ++k) {
        const double angle = -2.0 * std::numbers::pi * double(k) / double(size);
        split_cos_[k] = float(std::cos(angle));
        split_sin_[k] = float(std::sin(angle));
    }
    work_re_.assign(n, 0.0f);
    work_im_.assign(n, 0.0f);
}

namespace {

// x += t and y = x - t for one complex pair, t = w * y: the radix-2 butterfly.
inline void butterfly(float& ur, float& ui, float& lr, float& li, float wc, float ws) {
    const float tr = wc * lr - ws * li;
    const float ti = wc * li + ws * lr;
    lr = ur - tr;
    li = ui - ti;
    ur = ur + tr;
    ui = ui + ti;
}

}  // namespace

void RealFft::single_stage(float* re, float* im, std::size_t len, std::size_t table) const {
    const std::size_t h = len / 2;
    const float* wc = stage_cos_.data() + table;
    const float* ws = stage_sin_.data() + table;
    for (std::size_t g = 0; g < half_; g += len) {
        for (std::size_t k = 0; k < h; ++k) butterfly(re[g + k], im[g + k], re[g + k + h], im[g + k + h], wc[k], ws[k]);
    }
}

void RealFft::double_stage(float* re, float* im, std::size_t len, std::size_t table, std::size_t next_table) const {
    const std::size_t h = len / 2;
    const float* wc = stage_cos_.data() + table;
    const float* ws = stage_sin_.data() + table;
    const float* vc = stage_cos_.data() + next_table;
    const float* vs = stage_sin_.data() + next_table;
    for (std::size_t g = 0; g < half_; g += 2 * len) {
        float* r = re + g;
        float* i = im + g;
        for (std::size_t k = 0; k < h; ++k) {
            // Stage len on both halves of the block of 2 len, then stage 2 len across them.
            float r0 = r[k], i0 = i[k], r1 = r[k + h], i1 = i[k + h];
            float r2 = r[k + len], i2 = i[k + len], r3 = r[k + len + h], i3 = i[k + len + h];
            butterfly(r0, i0, r1, i1, wc[k], ws[k]);
            butterfly(r2, i2, r3, i3, wc[k], ws[k]);
            butterfly(r0, i0, r2, i2, vc[k], vs[k]);
            butterfly(r1, i1, r3, i3, vc[k + h], vs[k + h]);
            r[k] = r0, i[k] = i0, r[k + h] = r1, i[k + h] = i1;
            r[k + len] = r2, i[k + len] = i2, r[k + len + h] = r3, i[k + len + h] = i3;
        }
    }
}

void RealFft::complex_forward(float* re, float* im) {
    std::size_t table = 0;  // stage len's twiddles start after those of the shorter stages
    std::size_t len = 2;
    for (; 2 * len <= half_; len *= 4) {
        double_stage(re, im, len, table, table + len / 2);
        table += len / 2 + len;
    }
    if (len <= half_) single_stage(re, im, len, table);
}

void RealFft::forward(std::span<const float> time, std::span<float> real, std::span<float> imag) {
    const std::size_t n = half_;
    float* zr = work_re_.data();
    float* zi = work_im_.data();
    for (std::size_t i = 0; i < n; ++i) {
        zr[bit_reversed_[i]] = time[2 * i];
        zi[bit_reversed_[i]] = time[2 * i + 1];
    }
    complex_forward(zr, zi);
    // Even and odd halves from Z[k] and conj(Z[n - k]), then X[k] = E[k] + W^k O[k].
    real[0] = zr[0] + zi[0];
    imag[0] = 0.0f;
    real[n] = zr[0] - zi[0];
    imag[n] = 0.0f;
    for (std::size_t k = 1; k < n; ++k) {
        const float ar = zr[k], ai = zi[k];
        const float br = zr[n - k], bi = -zi[n - k];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        // O = (Z[k] - conj(Z[n-k])) / 2j
        const float or_ = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
        const float c = split_cos_[k], s = split_sin_[k];
        real[k] = er + (c * or_ - s * oi);
        imag[k] = ei + (c * oi + s * or_);
    }
}

void RealFft::inverse(std::span<const float> real, std::span<const float> imag, std::span<float> time) {
    const std::size_t n = half_;
    float* zr = work_re_.data();
    float* zi = work_im_.data();
    // E[k] = X[k] + conj(X[n-k]); O[k] = (X[k] - conj(X[n-k])) conj(W^k); Z = E + jO. Both twice
    // their true value, which with the unnormalised transform scales the output by size.
    for (std::size_t k = 0; k < n; ++k) {
        const float xr = real[k], xi = k == 0 ? 0.0f : imag[k];
        const float yr = real[n - k], yi = (k == 0) ? 0.0f : -imag[n - k];
        const float er = xr + yr, ei = xi + yi;
        const float dr = xr - yr, di = xi - yi;
        const float c = split_cos_[k], s = -split_sin_[k];  // conj(W^k) = e^{+2 pi i k / size}
        const float or_ = c * dr - s * di, oi = c * di + s * dr;
        // Z = E + jO, conjugated so the forward transform computes the inverse.
        zr[bit_reversed_[k]] = er - oi;
        zi[bit_reversed_[k]] = -(ei + or_);
    }
    complex_forward(zr, zi);
    for (std::size_t i = 0; i < n; ++i) {
        time[2 * i] = zr[i];
        time[2 * i + 1] = -zi[i];
    }
}

}  // namespace orvella::stretch
