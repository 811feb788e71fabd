#include "dsp/gate_channel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/js_fft.h"

namespace orvella::dsp {

namespace {

constexpr std::size_t kMask = GateChannel::kRing - 1;
static_assert((GateChannel::kRing & kMask) == 0, "the ring is indexed with a mask");
// The first read lies one frame behind the first write: the frame overlap-added at position 0
// is due when the read reaches it.
constexpr std::size_t kReadStart = GateChannel::kRing - GateChannel::kFrame;
// Oldest input sample a quantum's outputs come from, counted back from the newest one: the
// latency of a frame plus the quantum, so the bypass delays exactly as much as the gate.
constexpr std::size_t kBypassLookBack = GateChannel::kFrame + GateChannel::kQuantum - 1;

constexpr double kInitialNoise = 0.0001;
constexpr float kMinimumSetting = 0.02f;

// Noise floor tracking per hop: a level below the estimate pulls it down fast, one above it
// lifts it slowly, so the estimate settles on the quietest level a bin keeps returning to.
constexpr double kFallKeep = 0.9;
constexpr double kRiseKeep = 0.9995;
// Gain smoothing per hop, against musical noise from gains that jump between frames.
constexpr double kGainKeep = 0.6;
// Slope of the logistic curve from "noise" (gain at the floor) to "signal" (gain 1).
constexpr double kSlope = 3.0;

// Clicks: at most this many samples in a row are replaced, then the curve is accepted again,
// so a genuine step in the signal is never held off for long.
constexpr std::uint32_t kMaxReplaced = 16;
constexpr double kCurvatureKeep = 0.99;
constexpr double kMinimumClick = 0.03;
constexpr double kMinimumPredictionLimit = 0.05;
constexpr double kInitialCurvature = 0.05;

struct BinGain {
    double noise;
    double gain;
};

// One bin's new noise estimate (as stored) and its new smoothed gain, before any fallback.
template <typename Stored>
BinGain update_bin(double magnitude, Stored noise, double gain, double floor, double over_subtraction) {
    const double estimate = noise > magnitude ? kFallKeep * noise + (1.0 - kFallKeep) * magnitude
                                              : kRiseKeep * noise + (1.0 - kRiseKeep) * magnitude;
    const auto stored = static_cast<Stored>(estimate);
    const double ratio = magnitude / (double(stored) * over_subtraction + 1e-9);
    const double weight = 1.0 / (1.0 + std::exp(-kSlope * (ratio - 1.0)));
    const double target = floor + (1.0 - floor) * weight;
    return {double(stored), kGainKeep * gain + (1.0 - kGainKeep) * target};
}

}  // namespace

std::vector<float> GateChannel::analysis_window() {
    std::vector<float> w(kFrame);
    for (std::size_t i = 0; i < kFrame; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(kFrame));
        w[i] = static_cast<float>(hann / 1.224744871391589);
    }
    return w;
}

GateChannel::GateChannel()
    : input_history_(kRing), output_accumulator_(kRing), noise_(kBins), gain_(kBins), real_(kFrame), imag_(kFrame) {
    reset();
}

void GateChannel::reset() {
    std::fill(input_history_.begin(), input_history_.end(), 0.0f);
    std::fill(output_accumulator_.begin(), output_accumulator_.end(), 0.0f);
    std::fill(noise_.begin(), noise_.end(), static_cast<float>(kInitialNoise));
    std::fill(gain_.begin(), gain_.end(), 1.0f);
    std::fill(real_.begin(), real_.end(), 0.0f);
    std::fill(imag_.begin(), imag_.end(), 0.0f);
    input_write_ = 0;
    pending_ = 0;
    output_write_ = 0;
    output_read_ = kReadStart;
    nyquist_gain_ = 1.0;
    nyquist_noise_ = kInitialNoise;
    last_ = 0.0;
    before_last_ = 0.0;
    mean_curvature_ = kInitialCurvature;
    replaced_ = 0;
}

void GateChannel::process(std::span<float, kQuantum> samples, std::span<const float> window,
                          const GateSettings& settings) {
    if (settings.click_strength >= kMinimumSetting) remove_clicks(samples, settings.click_strength);

    for (float x : samples) {
        input_history_[input_write_] = x;
        input_write_ = (input_write_ + 1) & kMask;
    }
    pending_ += kQuantum;

    if (settings.reduction < kMinimumSetting) {
        // Frames are consumed unanalysed, so switching the gate on later finds the hops in step.
        while (pending_ >= kFrame) {
            output_write_ = (output_write_ + kHop) & kMask;
            pending_ -= kHop;
        }
        const std::size_t newest = (input_write_ + kMask) & kMask;
        const std::size_t first = (newest + kRing - kBypassLookBack) & kMask;
        for (std::size_t k = 0; k < kQuantum; ++k) samples[k] = input_history_[(first + k) & kMask];
    } else {
        while (pending_ >= kFrame) hop(window, settings.reduction);
        for (std::size_t k = 0; k < kQuantum; ++k) samples[k] = output_accumulator_[(output_read_ + k) & kMask];
    }
    for (std::size_t k = 0; k < kQuantum; ++k) output_accumulator_[(output_read_ + k) & kMask] = 0.0f;
    output_read_ = (output_read_ + kQuantum) & kMask;
}

void GateChannel::remove_clicks(std::span<float, kQuantum> samples, float strength) {
    // Stronger removal lowers the threshold: 5 times the mean curvature at strength 0.6.
    const double multiplier = 8.0 - 5.0 * double(strength);
    for (float& v : samples) {
        const double e = last_;
        const double f = before_last_;
        const double curvature = std::abs(double(v) - 2.0 * e + f);
        if (curvature > std::max(multiplier * mean_curvature_, kMinimumClick) && replaced_ < kMaxReplaced) {
            // The straight line through the last two accepted samples, kept within their level.
            const double larger = std::abs(f) > std::abs(e) ? std::abs(f) : std::abs(e);
            const double limit = std::max(larger, kMinimumPredictionLimit);
            v = static_cast<float>(std::clamp(2.0 * e - f, -limit, limit));
            ++replaced_;
        } else {
            mean_curvature_ = kCurvatureKeep * mean_curvature_ + (1.0 - kCurvatureKeep) * curvature;
            before_last_ = e;
            last_ = v;
            replaced_ = 0;
        }
    }
}

void GateChannel::hop(std::span<const float> window, double reduction) {
    const std::size_t newest = (input_write_ + kMask) & kMask;
    const std::size_t oldest = (newest + kRing - (kFrame - 1)) & kMask;
    for (std::size_t i = 0; i < kFrame; ++i) {
        real_[i] = window[i] * input_history_[(oldest + i) & kMask];
        imag_[i] = 0.0f;
    }
    js_fft(real_, imag_, false);

    // Bins near the floor come down to -24 dB x reduction; the floor is over-estimated a little
    // so noise that peaks above its mean is still taken as noise.
    const double floor = std::pow(10.0, -24.0 * reduction / 20.0);
    const double over_subtraction = 1.5 + reduction;
    for (std::size_t k = 0; k < kBins; ++k) {
        const double re = real_[k];
        const double im = imag_[k];
        const BinGain bin = update_bin(std::sqrt(re * re + im * im), noise_[k], gain_[k], floor, over_subtraction);
        noise_[k] = static_cast<float>(bin.noise);
        // A transform that overflowed leaves no usable gain; the bin then passes unchanged.
        gain_[k] = std::isnan(bin.gain) ? 1.0f : static_cast<float>(bin.gain);
        real_[k] = static_cast<float>(re * double(gain_[k]));
        imag_[k] = static_cast<float>(im * double(gain_[k]));
    }
    // The Nyquist bin is real; its state is kept in double precision. It takes the same fallback
    // as the others, or one overflowing frame would leave its gain NaN for good and every later
    // frame would come out NaN.
    const BinGain nyquist =
        update_bin(std::abs(double(real_[kBins])), nyquist_noise_, nyquist_gain_, floor, over_subtraction);
    nyquist_noise_ = nyquist.noise;
    nyquist_gain_ = std::isnan(nyquist.gain) ? 1.0 : nyquist.gain;
    real_[kBins] = static_cast<float>(double(real_[kBins]) * nyquist_gain_);
    imag_[kBins] = 0.0f;

    for (std::size_t k = 1; k < kBins; ++k) {
        real_[kFrame - k] = real_[k];
        imag_[kFrame - k] = -imag_[k];
    }
    js_fft(real_, imag_, true);

    for (std::size_t i = 0; i < kFrame; ++i) {
        float& slot = output_accumulator_[(output_write_ + i) & kMask];
        slot = static_cast<float>(double(slot) + double(window[i]) * double(real_[i]));
    }
    output_write_ = (output_write_ + kHop) & kMask;
    pending_ -= kHop;
}

}  // namespace orvella::dsp
