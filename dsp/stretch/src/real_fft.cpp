#include "real_fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace orvella::stretch {

void RealFft::configure(std::size_t size) {
    size_ = size;
    half_ = size / 2;
    const std::size_t n = half_;

    bit_reversed_.clear();
    std::size_t j = 0;
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t bit = n >> 1;
        while ((j & bit) != 0) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
        if (i < j) {
            bit_reversed_.push_back(i);
            bit_reversed_.push_back(j);
        }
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

void RealFft::complex_forward(float* re, float* im) {
    for (std::size_t p = 0; p < bit_reversed_.size(); p += 2) {
        std::swap(re[bit_reversed_[p]], re[bit_reversed_[p + 1]]);
        std::swap(im[bit_reversed_[p]], im[bit_reversed_[p + 1]]);
    }
    const std::size_t n = half_;
    std::size_t table = 0;
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t h = len / 2;
        const float* wc = stage_cos_.data() + table;
        const float* ws = stage_sin_.data() + table;
        for (std::size_t g = 0; g < n; g += len) {
            float* ur = re + g;
            float* ui = im + g;
            float* lr = ur + h;
            float* li = ui + h;
            for (std::size_t k = 0; k < h; ++k) {
                const float tr = wc[k] * lr[k] - ws[k] * li[k];
                const float ti = wc[k] * li[k] + ws[k] * lr[k];
                lr[k] = ur[k] - tr;
                li[k] = ui[k] - ti;
                ur[k] = ur[k] + tr;
                ui[k] = ui[k] + ti;
            }
        }
        table += h;
    }
}

void RealFft::forward(std::span<const float> time, std::span<float> real, std::span<float> imag) {
    const std::size_t n = half_;
    float* zr = work_re_.data();
    float* zi = work_im_.data();
    for (std::size_t i = 0; i < n; ++i) {
        zr[i] = time[2 * i];
        zi[i] = time[2 * i + 1];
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
        zr[k] = er - oi;
        zi[k] = -(ei + or_);
    }
    complex_forward(zr, zi);
    for (std::size_t i = 0; i < n; ++i) {
        time[2 * i] = zr[i];
        time[2 * i + 1] = -zi[i];
    }
}

}  // namespace orvella::stretch
