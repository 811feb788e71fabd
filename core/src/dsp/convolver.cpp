#include "dsp/convolver.h"

#include <algorithm>
#include <cmath>

#include "dsp/simd.h"
#include "orvella/internal_error.h"

namespace orvella::dsp {

namespace {

using simd::Float16;
using simd::load16;
using simd::store16;

// The smallest block size from 64 to 512 that is a power of two not below floor(√L): long
// responses get longer partitions, so the transform work per sample grows slowly with length.
std::size_t block_size_for(std::size_t length) {
    const std::size_t l = std::max<std::size_t>(length, 1);
    const auto j = static_cast<std::size_t>(std::floor(std::sqrt(static_cast<double>(l))));
    if (j < 2) return 64;
    std::size_t b = 1;
    while (b < j) b *= 2;
    return std::clamp<std::size_t>(b, 64, 512);
}

// out[q] = Σ head[i] · window[q + i] over i = 0 .. taps - 1, each sum taken from i = 0 upwards
// starting at 0, for q < count. Consecutive outputs share their inputs shifted by one, so many
// outputs run side by side, one lane each: every lane still adds its products in tap order.
ORVELLA_SIMD_CLONES
void head_sums(const float* head, std::size_t taps, const float* window, std::size_t count, float* out) {
    std::size_t q = 0;
    for (; q + 64 <= count; q += 64) {
        Float16 a0{}, a1{}, a2{}, a3{};
        const float* w = window + q;
        for (std::size_t i = 0; i < taps; ++i) {
            const float h = head[i];
            a0 = a0 + h * load16(w + i);
            a1 = a1 + h * load16(w + i + 16);
            a2 = a2 + h * load16(w + i + 32);
            a3 = a3 + h * load16(w + i + 48);
        }
        store16(out + q, a0);
        store16(out + q + 16, a1);
        store16(out + q + 32, a2);
        store16(out + q + 48, a3);
    }
    for (; q + 16 <= count; q += 16) {
        Float16 a{};
        const float* w = window + q;
        for (std::size_t i = 0; i < taps; ++i) a = a + head[i] * load16(w + i);
        store16(out + q, a);
    }
    for (; q < count; ++q) {
        float a = 0.0f;
        const float* w = window + q;
        for (std::size_t i = 0; i < taps; ++i) a = a + head[i] * w[i];
        out[q] = a;
    }
}

// acc += H · X bin by bin (complex), over n bins, n a multiple of 16.
ORVELLA_SIMD_CLONES
void multiply_accumulate(const float* hr, const float* hi, const float* xr, const float* xi, float* ar, float* ai,
                         std::size_t n) {
    for (std::size_t k = 0; k < n; k += 16) {
        const Float16 h_re = load16(hr + k), h_im = load16(hi + k);
        const Float16 x_re = load16(xr + k), x_im = load16(xi + k);
        store16(ar + k, (h_re * x_re - x_im * h_im) + load16(ar + k));
        store16(ai + k, (h_re * x_im + h_im * x_re) + load16(ai + k));
    }
}

}  // namespace

Convolver::Convolver(std::span<const float> response)
    : block_(block_size_for(response.size())),
      partitions_((std::max<std::size_t>(response.size(), 1) + block_ - 1) / block_ - 1),
      stride_(block_ + 16),
      fft_(2 * block_),
      head_(block_, 0.0f),
      inputs_(2 * block_, 0.0f),
      response_re_(partitions_ * stride_, 0.0f),
      response_im_(partitions_ * stride_, 0.0f),
      spectra_re_(std::max<std::size_t>(partitions_, 1) * stride_, 0.0f),
      spectra_im_(std::max<std::size_t>(partitions_, 1) * stride_, 0.0f),
      pending_(block_, 0.0f),
      work_re_(2 * block_, 0.0f),
      work_im_(2 * block_, 0.0f),
      acc_re_(stride_, 0.0f),
      acc_im_(stride_, 0.0f) {
    const std::size_t b = block_;
    for (std::size_t k = 0; k < b; ++k) {
        const std::size_t tap = b - 1 - k;
        head_[k] = tap < response.size() ? response[tap] : 0.0f;
    }
    for (std::size_t r = 0; r < partitions_; ++r) {
        const std::size_t first = (r + 1) * b;
        for (std::size_t k = 0; k < b; ++k) work_re_[k] = first + k < response.size() ? response[first + k] : 0.0f;
        std::fill(work_re_.begin() + b, work_re_.end(), 0.0f);
        std::fill(work_im_.begin(), work_im_.end(), 0.0f);
        fft_.run(work_re_, work_im_, false);
        std::copy_n(work_re_.begin(), b + 1, response_re_.begin() + r * stride_);
        std::copy_n(work_im_.begin(), b + 1, response_im_.begin() + r * stride_);
    }
}

float Convolver::head_output(std::size_t position) const {
    const float* window = inputs_.data() + position + 1;
    float sum = 0.0f;
    for (std::size_t i = 0; i < block_; ++i) sum = sum + head_[i] * window[i];
    return sum;
}

float Convolver::tick(float input) {
    const float v = std::isfinite(input) ? input : 0.0f;
    inputs_[block_ + position_] = v;
    const float direct = head_output(position_);
    const float delayed = pending_[position_];
    if (++position_ == block_) finish_block();
    return direct + delayed;
}

void Convolver::process(std::span<const float> input, std::span<float> output) {
    if (input.size() != output.size()) internal_error("convolver input and output differ in length");
    const std::size_t n = input.size();
    std::size_t done = 0;
    while (done < n) {
        const std::size_t count = std::min(n - done, block_ - position_);
        // All inputs of the run go in before any output is written: output may be the input.
        float* in_block = inputs_.data() + block_ + position_;
        for (std::size_t j = 0; j < count; ++j) {
            const float v = input[done + j];
            in_block[j] = std::isfinite(v) ? v : 0.0f;
        }
        float* out = output.data() + done;
        head_sums(head_.data(), block_, inputs_.data() + position_ + 1, count, out);
        const float* delayed = pending_.data() + position_;
        for (std::size_t j = 0; j < count; ++j) out[j] = out[j] + delayed[j];
        position_ += count;
        done += count;
        if (position_ == block_) finish_block();
    }
}

void Convolver::finish_block() {
    const std::size_t b = block_;
    position_ = 0;
    if (partitions_ > 0) {
        // Overlap-save: transform the last two blocks, multiply by each partition's spectrum
        // against the input spectrum of as many blocks ago, and keep the second half.
        std::copy(inputs_.begin(), inputs_.end(), work_re_.begin());
        std::fill(work_im_.begin(), work_im_.end(), 0.0f);
        fft_.run(work_re_, work_im_, false);

        spectrum_position_ = (spectrum_position_ + 1) % partitions_;
        std::copy_n(work_re_.begin(), b + 1, spectra_re_.begin() + spectrum_position_ * stride_);
        std::copy_n(work_im_.begin(), b + 1, spectra_im_.begin() + spectrum_position_ * stride_);

        std::fill(acc_re_.begin(), acc_re_.end(), 0.0f);
        std::fill(acc_im_.begin(), acc_im_.end(), 0.0f);
        for (std::size_t i = 0; i < partitions_; ++i) {
            const std::size_t row = (partitions_ + spectrum_position_ - i) % partitions_;
            multiply_accumulate(response_re_.data() + i * stride_, response_im_.data() + i * stride_,
                                spectra_re_.data() + row * stride_, spectra_im_.data() + row * stride_,
                                acc_re_.data(), acc_im_.data(), stride_);
        }

        std::copy_n(acc_re_.begin(), b + 1, work_re_.begin());
        std::copy_n(acc_im_.begin(), b + 1, work_im_.begin());
        for (std::size_t k = 1; k < b; ++k) {
            work_re_[2 * b - k] = acc_re_[k];
            work_im_[2 * b - k] = -acc_im_[k];
        }
        fft_.run(work_re_, work_im_, true);
        std::copy(work_re_.begin() + b, work_re_.end(), pending_.begin());
    }
    // The block just filled becomes the previous one.
    std::copy(inputs_.begin() + b, inputs_.end(), inputs_.begin());
}

void Convolver::clear() {
    std::fill(inputs_.begin(), inputs_.end(), 0.0f);
    std::fill(spectra_re_.begin(), spectra_re_.end(), 0.0f);
    std::fill(spectra_im_.begin(), spectra_im_.end(), 0.0f);
    std::fill(pending_.begin(), pending_.end(), 0.0f);
    spectrum_position_ = 0;
    position_ = 0;
}

}  // namespace orvella::dsp
