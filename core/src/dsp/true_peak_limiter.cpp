/*
 * Limits stereo output so that sample peaks, and the inter-sample peaks estimated by a polyphase
 * windowed-sinc interpolator, stay below the ceiling. Each tick drives the input into a delay
 * line, measures the peak near its newest end and turns it into a gain request. The request passes
 * through a sliding minimum over the look-ahead span, a release smoother and a window-long moving
 * average. The resulting gain is applied to the sample leaving the delay latency_ frames later.
 * Interpolation is skipped once the signal has stayed low for long enough.
 */
#include "dsp/true_peak_limiter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvella::dsp {

namespace {

// A quiet frame follows a loud one for this many frames before the interpolated peak may be
// skipped: by then the loud sample has left the twelve taps.
constexpr std::size_t kQuietFrames = kTruePeakPhaseTaps;
// Fresh limiters start as if they had been quiet for ever.
constexpr std::size_t kLongQuiet = std::size_t{1} << 30;

double sinc(double x) { return std::fabs(x) < 1e-9 ? 1.0 : std::sin(x) / x; }

double usable_rate(double sample_rate) {
    // A non-finite or non-positive rate falls back to 48000 Hz for every length and coefficient
    // derived from it.
    return std::isfinite(sample_rate) && sample_rate > 0.0 ? sample_rate : 48000.0;
}

// 2 ms, to the nearest frame with halves up, and never under eight frames.
std::size_t window_for(double sample_rate) {
    // At 44100 Hz, 88.2 + 0.5 floors to 88 frames.
    return std::max<std::size_t>(8, static_cast<std::size_t>(std::floor(0.002 * sample_rate + 0.5)));
}

}  // namespace

std::array<float, kTruePeakTaps> true_peak_kernel() {
    std::array<float, kTruePeakTaps> h{};
    const double last = double(kTruePeakTaps - 1);
    for (std::size_t i = 0; i < kTruePeakTaps; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / last);
        // t is the distance from the kernel's centre in input samples, so the sinc's zeros fall
        // kTruePeakPhases taps apart.
        const double t = (double(i) - last / 2.0) / double(kTruePeakPhases);
        h[i] = static_cast<float>(hann * sinc(std::numbers::pi * t));
    }
    // Phase-major order: phase p, tap k is h[4k + p].
    std::array<float, kTruePeakTaps> phases{};
    for (std::size_t p = 0; p < kTruePeakPhases; ++p)
        for (std::size_t k = 0; k < kTruePeakPhaseTaps; ++k)
            phases[p * kTruePeakPhaseTaps + k] = h[kTruePeakPhases * k + p];
    return phases;
}

TruePeakLimiter::TruePeakLimiter(double sample_rate, double ceiling_db, double threshold_db, double release_s)
    : window_(window_for(usable_rate(sample_rate))),
      sample_rate_(usable_rate(sample_rate)),
      latency_(window_ + 9) {
    // With len = latency_ + 1, the slot tick reads out is write_pos_ + 1, the one the next tick
    // overwrites.
    const std::size_t buffer_len = window_ + 10;
    delay_left_.assign(buffer_len, 0.0f);
    delay_right_.assign(buffer_len, 0.0f);
    // Between a push and the expiry step the queue can hold latency_ + 1 = window_ + 10 requests,
    // which leaves one slot spare.
    min_values_.assign(window_ + 11, 0.0);
    min_times_.assign(window_ + 11, 0);
    average_.assign(window_, 1.0);

    const std::array<float, kTruePeakTaps> kernel = true_peak_kernel();
    std::copy(kernel.begin(), kernel.end(), kernel_.begin());
    for (std::size_t p = 0; p < kTruePeakPhases; ++p) {
        double sum = 0.0;
        for (std::size_t k = 0; k < kTruePeakPhaseTaps; ++k) sum += std::fabs(kernel_[p * kTruePeakPhaseTaps + k]);
        // kernel_gain_ ends as the largest sum of absolute taps over the phases, the most any
        // phase can raise a sample magnitude by.
        kernel_gain_ = std::max(kernel_gain_, sum);
    }

    set_levels(ceiling_db, threshold_db, release_s);
    reset();
}

void TruePeakLimiter::set_levels(double ceiling_db, double threshold_db, double release_s) {
    ceiling_db_ = ceiling_db;
    threshold_db_ = threshold_db;
    release_s_ = release_s;
    ceiling_lin_ = std::pow(10.0, ceiling_db / 20.0);
    // The threshold is raised to the ceiling. A ceiling of -1 dB and a threshold of -7 dB give
    // 10^(6/20), about 2; a threshold above the ceiling gives 1.
    drive_ = std::pow(10.0, std::max(ceiling_db - threshold_db, 0.0) / 20.0);
    // A release of 0.1 s at 48000 Hz gives exp(-1/4800), about 0.99979; a release of 0 gives 0, so
    // the gain rises at once.
    release_coef_ = std::exp(-1.0 / (sample_rate_ * release_s));
}

void TruePeakLimiter::reset() {
    std::fill(delay_left_.begin(), delay_left_.end(), 0.0f);
    std::fill(delay_right_.begin(), delay_right_.end(), 0.0f);
    write_pos_ = 0;
    frame_counter_ = 0;
    quiet_count_ = kLongQuiet;
    queue_head_ = 0;
    queue_size_ = 0;
    smoothed_gain_ = 1.0;
    std::fill(average_.begin(), average_.end(), 1.0);
    average_index_ = 0;
    average_sum_ = double(window_);
}

double TruePeakLimiter::interpolated_peak(const std::vector<float>& delay) const {
    // The last twelve samples, newest first, gathered once for the four phases.
    std::array<double, kTruePeakPhaseTaps> recent{};
    const std::size_t len = delay.size();
    std::size_t index = write_pos_;
    for (std::size_t k = 0; k < kTruePeakPhaseTaps; ++k) {
        recent[k] = delay[index];
        index = index == 0 ? len - 1 : index - 1;
    }
    double peak = 0.0;
    for (std::size_t p = 0; p < kTruePeakPhases; ++p) {
        const double* taps = &kernel_[p * kTruePeakPhaseTaps];
        double y = 0.0;
        for (std::size_t k = 0; k < kTruePeakPhaseTaps; ++k) y += taps[k] * recent[k];
        peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

double TruePeakLimiter::sliding_minimum(double request) {
    const std::size_t capacity = min_values_.size();
    auto slot = [&](std::size_t offset) { return (queue_head_ + offset) % capacity; };
    // Older requests that are not smaller can never be the minimum again.
    while (queue_size_ > 0 && request <= min_values_[slot(queue_size_ - 1)]) --queue_size_;
    min_values_[slot(queue_size_)] = request;
    min_times_[slot(queue_size_)] = frame_counter_;
    ++queue_size_;
    // Requests older than the look-ahead span leave at the front. The newest request is always
    // inside the span, so the queue never runs empty.
    const std::int64_t expired = frame_counter_ - static_cast<std::int64_t>(latency_);
    while (queue_size_ > 0 && min_times_[queue_head_] <= expired) {
        queue_head_ = slot(1);
        --queue_size_;
    }
    return min_values_[queue_head_];
}

double TruePeakLimiter::released(double minimum) {
    double gain = minimum;
    // Lower gains pass at once, and only a rise is slowed. From 0.5 toward 1 with a coefficient of
    // 0.99, the next gain is 0.505.
    if (minimum > smoothed_gain_) {
        const double g = (smoothed_gain_ - minimum) * release_coef_ + minimum;
        gain = minimum - g < 1e-7 ? minimum : g;
    }
    smoothed_gain_ = gain;
    return gain;
}

double TruePeakLimiter::averaged(double gain) {
    average_sum_ += gain - average_[average_index_];
    average_[average_index_] = gain;
    if (++average_index_ == window_) {
        // The running sum drifts by rounding; start it afresh once per window.
        average_sum_ = 0.0;
        for (double g : average_) average_sum_ += g;
        average_index_ = 0;
    }
    const double out = average_sum_ / double(window_);
    // A gain within 1e-9 of 1 becomes exactly 1, so material under the ceiling passes unchanged.
    if (out >= 0.999999999) return 1.0;
    return out < 0.0 ? 0.0 : out;
}

void TruePeakLimiter::tick(float& left, float& right, std::size_t channels) {
    const float l = channels >= 1 && std::isfinite(left) ? static_cast<float>(double(left) * drive_) : 0.0f;
    const float r = channels >= 2 && std::isfinite(right) ? static_cast<float>(double(right) * drive_) : 0.0f;
    delay_left_[write_pos_] = l;
    delay_right_[write_pos_] = r;

    // If every sample is below ceiling / kernel_gain_, no phase can exceed the ceiling, because
    // |y| is at most kernel_gain_ times the largest |x|. After enough such frames the
    // interpolation can be skipped.
    const double quiet_limit = ceiling_lin_ / kernel_gain_;
    bool interpolate = true;
    if (std::fabs(double(l)) > quiet_limit || std::fabs(double(r)) > quiet_limit) {
        quiet_count_ = 0;
    } else {
        ++quiet_count_;
        interpolate = quiet_count_ < kQuietFrames;
    }

    const std::size_t len = delay_left_.size();
    const std::size_t back5 = (write_pos_ + len - 5) % len;
    const std::size_t back6 = (write_pos_ + len - 6) % len;
    // The stored samples five and six frames back are checked directly, so they count even when
    // interpolation is skipped.
    double peak = std::max({0.0, std::fabs(double(delay_left_[back5])), std::fabs(double(delay_left_[back6])),
                            std::fabs(double(delay_right_[back5])), std::fabs(double(delay_right_[back6]))});
    if (interpolate) {
        peak = std::max(peak, interpolated_peak(delay_left_));
        peak = std::max(peak, interpolated_peak(delay_right_));
    }

    // A ceiling of 0.891 and a peak of 1.2 ask for 0.7425; a peak at or under the ceiling asks for
    // 1.
    const double request = peak > ceiling_lin_ ? ceiling_lin_ / peak : 1.0;
    // The minimum holds each request for latency_ frames, and the window-long average phases it
    // in. The full reduction is therefore reached by the time the samples that caused it leave the
    // delay.
    const double gain = averaged(released(sliding_minimum(request)));

    // The oldest sample in the delay is latency frames old.
    const std::size_t out = (write_pos_ + len - latency_) % len;
    if (channels >= 1) left = static_cast<float>(double(delay_left_[out]) * gain);
    if (channels >= 2) right = static_cast<float>(double(delay_right_[out]) * gain);

    write_pos_ = write_pos_ + 1 == len ? 0 : write_pos_ + 1;
    ++frame_counter_;
}

}  // namespace orvella::dsp
