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

// The product sums of one run of kChunk bins (two runs at once when `pair`), over every partition:
// acc = Σ H_i · X_(i blocks ago), complex, bin by bin, from i = 0 upwards starting at 0. h and x
// point at the run's rows (2 · kChunk floats each: real parts then imaginary parts); the delay-line
// rows are taken from `newest` downwards, wrapping at `rows`.
ORVELLA_SIMD_CLONES
void chunk_products(const float* h, const float* x, std::size_t rows, std::size_t newest, std::size_t run_stride,
                    bool pair, float* acc_re, float* acc_im) {
    constexpr std::size_t w = 2 * Convolver::kChunk;
    Float16 re0{}, im0{}, re1{}, im1{};
    std::size_t i = 0;
    // Delay-line rows newest, newest - 1, .., 0, then rows - 1, .., newest + 1.
    for (std::size_t pass = 0; pass < 2; ++pass) {
        std::size_t row = pass == 0 ? newest : rows - 1;
        const std::size_t count = pass == 0 ? newest + 1 : rows - 1 - newest;
        for (std::size_t k = 0; k < count; ++k, ++i, --row) {
            const float* hp = h + i * w;
            const float* xp = x + row * w;
            const Float16 h_re = load16(hp), h_im = load16(hp + 16);
            const Float16 x_re = load16(xp), x_im = load16(xp + 16);
            re0 = (h_re * x_re - x_im * h_im) + re0;
            im0 = (h_re * x_im + h_im * x_re) + im0;
            if (pair) {
                const Float16 g_re = load16(hp + run_stride), g_im = load16(hp + run_stride + 16);
                const Float16 y_re = load16(xp + run_stride), y_im = load16(xp + run_stride + 16);
                re1 = (g_re * y_re - y_im * g_im) + re1;
                im1 = (g_re * y_im + g_im * y_re) + im1;
            }
        }
    }
    store16(acc_re, re0);
    store16(acc_im, im0);
    if (pair) {
        store16(acc_re + 16, re1);
        store16(acc_im + 16, im1);
    }
}

}  // namespace

Convolver::Convolver(std::span<const float> response)
    : block_(block_size_for(response.size())),
      partitions_((std::max<std::size_t>(response.size(), 1) + block_ - 1) / block_ - 1),
      stride_((block_ + 1 + kChunk - 1) / kChunk * kChunk),
      fft_(2 * block_),
      head_(block_, 0.0f),
      inputs_(2 * block_, 0.0f),
      response_(partitions_ * stride_ * 2, 0.0f),
      spectra_(std::max<std::size_t>(partitions_, 1) * stride_ * 2, 0.0f),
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
        store_spectrum(response_, partitions_, r);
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
        store_spectrum(spectra_, partitions_, spectrum_position_);
        accumulate_products();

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

// Bins 0..B of the work buffers into one row of a chunked spectrum store; the padding bins stay 0.
void Convolver::store_spectrum(std::vector<float>& spectra, std::size_t rows, std::size_t row) {
    const std::size_t bins = block_ + 1;
    for (std::size_t first = 0; first < stride_; first += kChunk) {
        float* out = spectra.data() + (first / kChunk) * rows * 2 * kChunk + row * 2 * kChunk;
        for (std::size_t k = 0; k < kChunk; ++k) {
            const std::size_t bin = first + k;
            out[k] = bin < bins ? work_re_[bin] : 0.0f;
            out[kChunk + k] = bin < bins ? work_im_[bin] : 0.0f;
        }
    }
}

// acc = Σ over partitions i of (response block i + 1) × (input spectrum from i blocks ago).
void Convolver::accumulate_products() {
    const std::size_t runs = stride_ / kChunk;
    const std::size_t run_stride = partitions_ * 2 * kChunk;
    for (std::size_t c = 0; c < runs; c += 2) {
        const bool pair = c + 1 < runs;
        chunk_products(response_.data() + c * run_stride, spectra_.data() + c * run_stride, partitions_,
                       spectrum_position_, run_stride, pair, acc_re_.data() + c * kChunk, acc_im_.data() + c * kChunk);
    }
}

void Convolver::clear() {
    std::fill(inputs_.begin(), inputs_.end(), 0.0f);
    std::fill(spectra_.begin(), spectra_.end(), 0.0f);
    std::fill(pending_.begin(), pending_.end(), 0.0f);
    spectrum_position_ = 0;
    position_ = 0;
}

}  // namespace orvella::dsp
