/*
 * Wraps an effect kernel with its parameter values, a sanitized sample rate and a position inside
 * a fixed control block. Processing cuts the buffers into chunks that never cross a block
 * boundary, and the kernel's begin receives the current parameters and rate at each block start,
 * so changes take effect only there. A run that reports failure resets the kernel and begins it
 * again. The factory functions return nullopt for an unknown slug or kind, or for a missing
 * kernel.
 */
#include "orvella/airwindows/processor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvella::airwindows {

// NaN also falls back, since the comparison is false; other rates are clamped and then rounded to
// float, e.g. 44100.3 inside the range becomes 44100.30078125.
double sanitized_sample_rate(double sample_rate) {
    if (!std::isfinite(sample_rate) || !(sample_rate > 0.0)) return kFallbackSampleRate;
    const double clamped = std::clamp(sample_rate, kMinSampleRate, kMaxSampleRate);
    return double(float(clamped));
}

Processor::Processor(std::size_t kind, double sample_rate, std::unique_ptr<Kernel> kernel)
    : kernel_(std::move(kernel)), kind_(kind), sample_rate_(sanitized_sample_rate(sample_rate)) {
    // Indexing EFFECTS relies on kind_ being below kEffectCount, which with_kernel checks.
    const auto& list = EFFECTS[kind_].params;
    for (std::size_t i = 0; i < list.size(); ++i) params_[i] = list[i].default_value;
}

std::optional<Processor> Processor::by_slug(std::string_view slug, double sample_rate) {
    const auto kind = find(slug);
    if (!kind) return std::nullopt;
    return create(*kind, sample_rate);
}

std::optional<Processor> Processor::create(std::size_t kind, double sample_rate) {
    const KernelMaker make = kernel_maker(kind);
    if (make == nullptr) return std::nullopt;
    return with_kernel(kind, sample_rate, make());
}

std::optional<Processor> Processor::with_kernel(std::size_t kind, double sample_rate, std::unique_ptr<Kernel> kernel) {
    if (kind >= kEffectCount || !kernel) return std::nullopt;
    return Processor(kind, sample_rate, std::move(kernel));
}

void Processor::set_param(std::size_t index, double value) {
    const auto& list = EFFECTS[kind_].params;
    if (index >= list.size()) return;
    // An out-of-range index is ignored; non-finite values take the default, and every value is
    // clamped to [0, 1] and stored as float.
    if (!std::isfinite(value)) value = list[index].default_value;
    params_[index] = float(std::clamp(value, 0.0, 1.0));
}

// The kernel sees the new rate only at its next begin, at a block start.
void Processor::set_sample_rate(double sample_rate) { sample_rate_ = sanitized_sample_rate(sample_rate); }

void Processor::reset() {
    kernel_->reset();
    position_ = 0;
}

void Processor::process(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    std::size_t done = 0;
    while (done < n) {
        if (position_ == 0) kernel_->begin(params_, sample_rate_);
        // With position_ 10 short of the block end and 100 samples pending, the first chunk is 10
        // samples, and begin runs before the remaining 90.
        const std::size_t chunk = std::min(n - done, kControlBlock - position_);
        if (kernel_->run(left.subspan(done, chunk), right.subspan(done, chunk))) {
            // Blown up: restart from the initial state with the current coefficients; the
            // samples already written in this chunk stay as they are.
            kernel_->reset();
            kernel_->begin(params_, sample_rate_);
        }
        // Wraps to 0 exactly when a chunk reaches the block end, which triggers begin on the next
        // pass.
        position_ = (position_ + chunk) % kControlBlock;
        done += chunk;
    }
}

void Processor::process_mono(std::span<float> samples) {
    const std::size_t n = samples.size();
    std::size_t done = 0;
    while (done < n) {
        if (position_ == 0) kernel_->begin(params_, sample_rate_);
        const std::size_t chunk = std::min(n - done, kControlBlock - position_);
        const std::span<float> part = samples.subspan(done, chunk);
        // The right input is a copy of the same samples, and the kernel's right output is
        // discarded.
        std::copy(part.begin(), part.end(), scratch_.begin());
        if (kernel_->run(part, std::span<float>(scratch_.data(), chunk))) {
            kernel_->reset();
            kernel_->begin(params_, sample_rate_);
        }
        position_ = (position_ + chunk) % kControlBlock;
        done += chunk;
    }
}

}  // namespace orvella::airwindows
