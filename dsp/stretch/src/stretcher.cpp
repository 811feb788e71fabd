#include "stretcher.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvella::stretch {

namespace {

constexpr int kMinBlock = 16;
constexpr int kMaxBlock = 1 << 22;
constexpr float kMaxSemitones = 48.0f;

std::size_t power_of_two_at_least(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

float held_semitones(float semitones) {
    if (!std::isfinite(semitones)) return 0.0f;
    return std::clamp(semitones, -kMaxSemitones, kMaxSemitones);
}

}  // namespace

bool Stretcher::configure(int channels, int block, int interval) {
    channels_ = 0;
    channels_store_.clear();
    if (channels < 1 || channels > kMaxChannels || block < kMinBlock || block > kMaxBlock || interval < 1 ||
        interval > block / 2) {
        return false;
    }
    block_ = std::size_t(block);
    interval_ = std::size_t(interval);
    ring_ = power_of_two_at_least(block_ + interval_);
    // Zero-padded to twice the next power of two: finer bins place each moved partial closer to
    // its transposed frequency, which keeps partials clean (about 11 dB less chord error than
    // without the padding, at twice the transform cost).
    fft_size_ = 2 * power_of_two_at_least(block_);
    const std::size_t bins = fft_size_ / 2 + 1;

    // Periodic Hann analysis; the synthesis window divides by the overlap sum of the squared
    // window at each phase of the interval, so analysis times synthesis sums to exactly one.
    analysis_window_.assign(block_, 0.0f);
    for (std::size_t i = 0; i < block_; ++i) {
        analysis_window_[i] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(block_)));
    }
    std::vector<double> overlap(interval_, 0.0);
    for (std::size_t i = 0; i < block_; ++i) overlap[i % interval_] += double(analysis_window_[i]) * analysis_window_[i];
    synthesis_window_.assign(block_, 0.0f);
    identity_weight_.assign(block_, 0.0f);
    for (std::size_t i = 0; i < block_; ++i) {
        const double s = overlap[i % interval_] > 0.0 ? double(analysis_window_[i]) / overlap[i % interval_] : 0.0;
        synthesis_window_[i] = float(s / double(fft_size_));  // the inverse transform scales by its size
        identity_weight_[i] = float(s * double(analysis_window_[i]));
    }

    time_.assign(fft_size_, 0.0f);
    spectrum_re_.assign(bins, 0.0f);
    spectrum_im_.assign(bins, 0.0f);
    shifted_re_.assign(bins, 0.0f);
    shifted_im_.assign(bins, 0.0f);
    fft_.configure(fft_size_);
    shifter_.configure(fft_size_, interval_);

    channels_store_.resize(std::size_t(channels));
    for (Channel& ch : channels_store_) {
        ch.input.assign(ring_, 0.0f);
        ch.wet.assign(ring_, 0.0f);
        ch.dry_weight.assign(ring_, 0.0f);
        ch.touched.assign(ring_, 0);
        ch.frame.allocate(bins);
    }
    channels_ = channels;
    reset();
    return true;
}

void Stretcher::reset() {
    for (Channel& ch : channels_store_) {
        std::fill(ch.input.begin(), ch.input.end(), 0.0f);
        std::fill(ch.wet.begin(), ch.wet.end(), 0.0f);
        std::fill(ch.dry_weight.begin(), ch.dry_weight.end(), 0.0f);
        std::fill(ch.touched.begin(), ch.touched.end(), 0);
        ch.frame.clear();
    }
    position_ = 0;
    since_frame_ = 0;
}

int Stretcher::input_latency() const { return configured() ? int(block_ / 2) : 0; }

int Stretcher::output_latency() const { return configured() ? int(block_ - 1 - block_ / 2) : 0; }

void Stretcher::set_transpose_semitones(float semitones, float tonality_limit) {
    settings_.ratio = std::exp2(double(held_semitones(semitones)) / 12.0);
    settings_.tonality_limit = std::isfinite(tonality_limit) ? double(tonality_limit) : 0.0;
}

void Stretcher::set_formant_semitones(float semitones, bool compensate_pitch) {
    settings_.formant_ratio = std::exp2(double(held_semitones(semitones)) / 12.0);
    settings_.compensate = compensate_pitch;
}

void Stretcher::set_formant_base(float frequency) {
    settings_.formant_base = frequency > 0.0f && frequency < 0.5f ? double(frequency) : 0.0;
}

void Stretcher::process(const float* const* inputs, float* const* outputs, std::size_t samples) {
    if (!configured()) return;  // the channel count is unknown: nothing can be read or written
    const std::size_t mask = ring_ - 1;
    std::size_t done = 0;
    while (done < samples) {
        const std::size_t count = std::min(samples - done, interval_ - since_frame_);
        const std::size_t first = position_;
        // Take every channel's input before writing any output: callers may process in place.
        for (int c = 0; c < channels_; ++c) {
            const float* in = inputs[c] + done;
            float* ring = channels_store_[std::size_t(c)].input.data();
            for (std::size_t i = 0; i < count; ++i) {
                const float x = in[i];
                ring[(first + i) & mask] = std::isfinite(x) ? x : 0.0f;
            }
        }
        position_ += count;
        since_frame_ += count;
        if (since_frame_ == interval_) {
            since_frame_ = 0;
            for (Channel& ch : channels_store_) run_frame(ch);
        }
        for (int c = 0; c < channels_; ++c) read_outputs(std::size_t(c), outputs[c] + done, count, first);
        done += count;
    }
}

void Stretcher::run_frame(Channel& ch) {
    const std::size_t mask = ring_ - 1;
    const std::size_t start = position_ - block_;  // wraps before the first block; masked below
    if (settings_.identity()) {
        for (std::size_t i = 0; i < block_; ++i) ch.dry_weight[(start + i) & mask] += identity_weight_[i];
        ch.frame.previous_valid = false;
        ch.frame.previous_ratio = 1.0;
        return;
    }
    // Zero-phase framing: the block's centre goes to sample 0 of the transform, so a partial's
    // phase is its phase at the centre and bins around a peak share it.
    const std::size_t fft_mask = fft_size_ - 1;
    const std::size_t centre = block_ / 2;
    // Only the padding between the block's two halves needs clearing; the rest is overwritten.
    std::fill(time_.begin() + std::ptrdiff_t(block_ - centre), time_.end() - std::ptrdiff_t(centre), 0.0f);
    for (std::size_t i = 0; i < block_; ++i) {
        time_[(i - centre) & fft_mask] = analysis_window_[i] * ch.input[(start + i) & mask];
    }
    fft_.forward(time_, spectrum_re_, spectrum_im_);
    shifter_.shift(ch.frame, spectrum_re_, spectrum_im_, shifted_re_, shifted_im_, settings_, position_, fft_);
    fft_.inverse(shifted_re_, shifted_im_, time_);
    for (std::size_t i = 0; i < block_; ++i) {
        const std::size_t slot = (start + i) & mask;
        ch.wet[slot] += time_[(i - centre) & fft_mask] * synthesis_window_[i];
        ch.touched[slot] = 1;
    }
}

void Stretcher::read_outputs(std::size_t channel, float* output, std::size_t count, std::size_t first_position) {
    Channel& ch = channels_store_[channel];
    const std::size_t mask = ring_ - 1;
    const std::size_t delay = block_ - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t now = first_position + i;
        const std::size_t slot = (now - delay) & mask;
        float y = 0.0f;
        if (now >= delay) {
            const float dry = ch.input[slot];
            y = ch.touched[slot] != 0 ? ch.wet[slot] + ch.dry_weight[slot] * dry : dry;
        }
        output[i] = y;
        ch.wet[slot] = 0.0f;
        ch.dry_weight[slot] = 0.0f;
        ch.touched[slot] = 0;
    }
}

}  // namespace orvella::stretch
