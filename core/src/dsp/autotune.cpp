#include "dsp/autotune.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvella::dsp {

namespace {

// Samples of one YIN comparison window at the analysis rate.
constexpr std::size_t kWindow = 512;
// Lags whose normalised difference falls below this count as a period.
constexpr double kYinThreshold = 0.15;
// Below this mean square per sample the input counts as silence and no pitch is sought.
constexpr double kSilenceEnergy = 1e-6;
// Every detection is a quantum apart at least: one runs once this many frames have passed.
constexpr std::size_t kDetectionInterval = 128;
// A head reads at least this far behind the write index, so interpolation never meets the
// sample being written.
constexpr double kHeadGap = 2.0;

constexpr std::array<std::uint16_t, 5> kScaleDegrees = {
    0b1111'1111'1111,  // chromatic
    0b1010'1011'0101,  // major: 0 2 4 5 7 9 11
    0b0101'1010'1101,  // natural minor: 0 2 3 5 7 8 10
    0b0010'1001'0101,  // major pentatonic: 0 2 4 7 9
    0b0100'1010'1001,  // minor pentatonic: 0 3 5 7 10
};

bool in_scale(std::int64_t note, int key, int scale) {
    const std::uint16_t degrees = scale >= 0 && scale < int(kScaleDegrees.size()) ? kScaleDegrees[scale] : kScaleDegrees[0];
    const auto pitch_class = ((note - key) % 12 + 12) % 12;
    return (degrees >> pitch_class) & 1u;
}

// The note of the scale nearest to a pitch (MIDI note number); ties keep the lower note.
double nearest_scale_note(double pitch, int key, int scale) {
    const auto base = static_cast<std::int64_t>(std::floor(pitch));
    double best = base;
    double best_distance = 1e9;
    for (std::int64_t n = base - 12; n <= base + 13; ++n) {
        const double distance = std::abs(double(n) - pitch);
        if (in_scale(n, key, scale) && distance < best_distance) {
            best = double(n);
            best_distance = distance;
        }
    }
    return best;
}

// Linear interpolation `delay` samples behind `write` in a circular line.
double read_behind(const std::vector<float>& line, std::size_t write, double delay) {
    const double length = double(line.size());
    double position = double(write) - delay;
    while (position < 0.0) position += length;
    const auto i = static_cast<std::size_t>(std::floor(position));
    const double fraction = position - double(i);
    const std::size_t j = i + 1 == line.size() ? 0 : i + 1;
    return double(line[i]) * (1.0 - fraction) + double(line[j]) * fraction;
}

double squared_sine_of_half_turns(double phase) {
    const double s = std::sin(std::numbers::pi * phase);
    return s * s;
}

}  // namespace

AutotuneSizes AutotuneSizes::for_rate(double sample_rate) {
    AutotuneSizes sizes;
    const double grain = std::round(sample_rate * 0.04);
    if (!(sample_rate > 0.0) || !(grain >= 1.0 && grain <= 1e9)) return sizes;
    const double analysis_rate = sample_rate / 2.0;
    sizes.max_lag = static_cast<std::size_t>(std::min(std::ceil(analysis_rate / 70.0), 511.0));
    sizes.min_lag = static_cast<std::size_t>(std::max(std::floor(analysis_rate / 1000.0), 2.0));
    sizes.history = sizes.max_lag + kWindow + 1;
    sizes.grain = static_cast<std::size_t>(grain);
    return sizes;
}

Autotune::Autotune(double sample_rate)
    : sizes_(AutotuneSizes::for_rate(sample_rate)),
      history_(sizes_.history),
      difference_(sizes_.max_lag + 1),
      frame_(sizes_.history),
      line0_(2 * sizes_.grain + 8),
      line1_(2 * sizes_.grain + 8),
      sample_rate_(sample_rate),
      analysis_rate_(sample_rate / 2.0) {}

void Autotune::reset() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    std::fill(difference_.begin(), difference_.end(), 0.0f);
    std::fill(frame_.begin(), frame_.end(), 0.0f);
    std::fill(line0_.begin(), line0_.end(), 0.0f);
    std::fill(line1_.begin(), line1_.end(), 0.0f);
    write0_ = write1_ = 0;
    history_write_ = 0;
    written_ = 0;
    held_ = 0.0;
    since_detection_ = 0;
    smoothed_ = target_ = 0.0;
    phase_ = 0.0;
    toggle_ = false;
}

void Autotune::process(std::span<float, kQuantum> channel0, std::span<float, kQuantum> channel1, std::size_t channels,
                       const AutotuneSettings& settings) {
    decimate(channel0, channel1, channels);

    const std::size_t before = since_detection_;
    since_detection_ += kQuantum;
    if (before >= kDetectionInterval && written_ >= history_.size()) {
        target_ = detect(settings);
        since_detection_ = 0;
    }

    const double retune_samples = std::max(double(settings.retune_ms), 1.0) * sample_rate_ / 1000.0;
    const double k = std::exp(-double(kQuantum) / retune_samples);
    smoothed_ = (target_ - smoothed_) * (1.0 - k) + smoothed_;

    const double ratio = std::exp2((smoothed_ + double(settings.semitones)) / 12.0);
    const double step = (1.0 - ratio) / double(sizes_.grain);
    // Both channels move through the same phases, so a stereo voice stays in phase with itself.
    double phase = phase_;
    shift(channel0, line0_, write0_, phase, step);
    if (channels >= 2) {
        phase = phase_;
        shift(channel1, line1_, write1_, phase, step);
    }
    phase_ = phase;
}

void Autotune::decimate(std::span<const float, kQuantum> channel0, std::span<const float, kQuantum> channel1,
                        std::size_t channels) {
    for (std::size_t i = 0; i < kQuantum; ++i) {
        const double w = channels > 1 ? (double(channel0[i]) + double(channel1[i])) * 0.5 : double(channel0[i]);
        if (toggle_) {
            history_[history_write_] = static_cast<float>((w + held_) * 0.5);
            history_write_ = (history_write_ + 1) % history_.size();
            ++written_;
        } else {
            held_ = w;
        }
        toggle_ = !toggle_;
    }
}

double Autotune::detect(const AutotuneSettings& settings) {
    // Without a pitch the correction fades towards 0 rather than snapping back.
    const double faded = target_ * 0.5;
    const double strength = std::clamp(double(settings.strength), 0.0, 1.0);
    if (strength <= 0.0) return faded;

    for (std::size_t i = 0; i < frame_.size(); ++i) frame_[i] = history_[(history_write_ + i) % history_.size()];
    double energy = 0.0;
    for (std::size_t i = 0; i < kWindow; ++i) energy += double(frame_[i]) * double(frame_[i]);
    if (energy / double(kWindow) < kSilenceEnergy) return faded;

    const double lag = detected_lag();
    if (lag == 0.0) return faded;
    const double frequency = analysis_rate_ / lag;
    // A refinement that went astray can leave no usable frequency; that is no pitch either.
    if (!(frequency > 0.0) || !std::isfinite(frequency)) return faded;

    const double pitch = 12.0 * std::log2(frequency / 440.0) + 69.0;
    const double note = nearest_scale_note(pitch, int(settings.key), int(settings.scale));
    return strength * (note - pitch);
}

double Autotune::detected_lag() {
    const std::size_t max_lag = sizes_.max_lag;
    double running = 0.0;
    difference_[0] = 1.0f;
    const auto normalise = [&](std::size_t lag, double d) {
        running += d;
        difference_[lag] = running == 0.0 ? 1.0f : static_cast<float>(d * double(lag) / running);
    };
    const auto squared_step = [&](std::size_t i, std::size_t lag) {
        const double delta = double(frame_[i]) - double(frame_[i + lag]);
        return delta * delta;
    };
    // Four lags at a time: each sum still runs over i in order, so the result is the same as one
    // lag at a time, but four independent sums keep the floating-point unit busy.
    std::size_t lag = 1;
    for (; lag + 3 <= max_lag; lag += 4) {
        double d0 = 0.0, d1 = 0.0, d2 = 0.0, d3 = 0.0;
        for (std::size_t i = 0; i < kWindow; ++i) {
            d0 += squared_step(i, lag);
            d1 += squared_step(i, lag + 1);
            d2 += squared_step(i, lag + 2);
            d3 += squared_step(i, lag + 3);
        }
        normalise(lag, d0);
        normalise(lag + 1, d1);
        normalise(lag + 2, d2);
        normalise(lag + 3, d3);
    }
    for (; lag <= max_lag; ++lag) {
        double d = 0.0;
        for (std::size_t i = 0; i < kWindow; ++i) d += squared_step(i, lag);
        normalise(lag, d);
    }

    std::size_t k = sizes_.min_lag;
    while (k < max_lag && !(difference_[k] < kYinThreshold)) ++k;
    if (k >= max_lag) return 0.0;
    while (k < max_lag && difference_[k + 1] < difference_[k]) ++k;

    // The parabola through the minimum and its neighbours places the period between lags; a
    // minimum on the last lag has no right neighbour and stays where it is.
    if (k == max_lag) return double(k);
    const double a = difference_[k - 1];
    const double b = difference_[k];
    const double c = difference_[k + 1];
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator == 0.0 ? 0.0 : (a - c) * 0.5 / denominator;
    return double(k) + offset;
}

void Autotune::shift(std::span<float, kQuantum> samples, std::vector<float>& line, std::size_t& write, double& phase,
                     double step) const {
    const double grain = double(sizes_.grain);
    for (float& x : samples) {
        line[write] = x;
        phase += step;
        phase -= std::floor(phase);
        double phase2 = phase + 0.5;
        if (phase2 >= 1.0) phase2 -= 1.0;
        const double head1 = read_behind(line, write, phase * grain + kHeadGap);
        const double head2 = read_behind(line, write, phase2 * grain + kHeadGap);
        // The weights sum to 1, and each head is silent where its delay jumps.
        x = static_cast<float>(squared_sine_of_half_turns(phase) * head1 + squared_sine_of_half_turns(phase2) * head2);
        write = write + 1 == line.size() ? 0 : write + 1;
    }
}

}  // namespace orvella::dsp
