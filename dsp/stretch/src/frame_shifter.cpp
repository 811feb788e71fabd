#include "frame_shifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace orvella::stretch {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Peaks more than 140 dB below the frame's strongest are rounding noise, not partials.
constexpr float kPeakFloor = 1e-14f;
// A partial within 20 dB of the strongest counts when the fundamental is estimated.
constexpr float kFundamentalShare = 0.01f;
// Formant correction never raises a bin by more than 30 dB: where the envelope the transposition
// left is nearly empty, a larger gain would only blow up what little is there.
constexpr double kMaxFormantGain = 31.62;

double wrapped(double phase) { return phase - kTwoPi * std::round(phase / kTwoPi); }

}  // namespace

void FrameState::allocate(std::size_t bins) {
    previous_real.assign(bins, 0.0f);
    previous_imag.assign(bins, 0.0f);
    previous_phase.assign(bins, 0.0);
    next_phase.assign(bins, 0.0);
    previous_owned.assign(bins, 0);
    next_owned.assign(bins, 0);
    previous_valid = false;
    previous_ratio = 1.0;
}

void FrameState::clear() {
    std::fill(previous_real.begin(), previous_real.end(), 0.0f);
    std::fill(previous_imag.begin(), previous_imag.end(), 0.0f);
    std::fill(previous_phase.begin(), previous_phase.end(), 0.0);
    std::fill(next_phase.begin(), next_phase.end(), 0.0);
    std::fill(previous_owned.begin(), previous_owned.end(), 0);
    std::fill(next_owned.begin(), next_owned.end(), 0);
    previous_valid = false;
    previous_ratio = 1.0;
}

void FrameShifter::configure(std::size_t fft_size, std::size_t interval) {
    fft_size_ = fft_size;
    bins_ = fft_size / 2 + 1;
    interval_ = double(interval);
    power_.assign(bins_, 0.0f);
    peaks_.reserve(bins_);
    envelope_.configure(bins_);
}

void FrameShifter::find_peaks(std::span<const float> re, std::span<const float> im) {
    float strongest = 0.0f;
    for (std::size_t k = 0; k < bins_; ++k) {
        power_[k] = re[k] * re[k] + im[k] * im[k];
        strongest = std::max(strongest, power_[k]);
    }
    peaks_.clear();  // keeps its capacity: no allocation
    const float floor = strongest * kPeakFloor;
    std::size_t valley = 0;  // lowest bin since the last peak
    for (std::size_t k = 0; k < bins_; ++k) {
        const float p = power_[k];
        const bool above_left = k == 0 || p > power_[k - 1];
        const bool not_below_right = k + 1 == bins_ || p >= power_[k + 1];
        if (above_left && not_below_right && p > floor) {
            if (peaks_.empty()) {
                peaks_.push_back({k, 0, bins_ - 1});
            } else {
                peaks_.back().high = valley;
                peaks_.push_back({k, valley + 1, bins_ - 1});
            }
            valley = k + 1 < bins_ ? k + 1 : k;
        } else if (p < power_[valley]) {
            valley = k;
        }
    }
}

void FrameShifter::shift(FrameState& state, std::span<const float> re, std::span<const float> im,
                         std::span<float> out_re, std::span<float> out_im, const FrameSettings& settings,
                         std::size_t frame_time, const RealFft& fft) {
    std::fill(out_re.begin(), out_re.end(), 0.0f);
    std::fill(out_im.begin(), out_im.end(), 0.0f);
    find_peaks(re, im);

    const double bin_width = kTwoPi / double(fft_size_);  // radians per sample per bin
    const double ratio = settings.ratio;
    const bool continuing = state.previous_valid;
    for (const Peak& peak : peaks_) {
        const std::size_t p = peak.bin;
        const double a = re[p], b = im[p];
        double omega = bin_width * double(p);  // radians per sample
        const bool tonal = settings.tonality_limit <= 0.0 || omega * ratio / kTwoPi < settings.tonality_limit;
        // How many bins a partial at omega moves to land nearest its transposed frequency.
        const auto move_for = [&](double w) { return static_cast<long long>(std::round(w / bin_width * (ratio - 1.0))); };
        // The region's rotation, as a unit complex number.
        float c = 1.0f, s = 0.0f;
        double out_phase = 0.0;
        if (!tonal) {
            // Noise keeps its analysis phase, turned by the region's move times the frame's time:
            // moving bins by delta multiplies a frame by e^{2 pi i delta t / size} about its own
            // centre, and this turn refers every frame to one origin instead, so overlapping
            // frames add up coherently (a frequency shift of the region) and keep their level.
            const auto size = static_cast<long long>(fft_size_);
            const long long move = move_for(omega);
            const long long turns = ((move % size + size) % size) * static_cast<long long>(frame_time % fft_size_) % size;
            c = fft.turn_cos(static_cast<std::size_t>(turns));
            s = fft.turn_sin(static_cast<std::size_t>(turns));
        } else {
            if (continuing) {
                // The phase advance since the previous frame: the angle of X times conj(X before).
                const double c0 = state.previous_real[p], d0 = state.previous_imag[p];
                const double advance = std::atan2(b * c0 - a * d0, a * c0 + b * d0);
                omega += wrapped(advance - wrapped(omega * interval_)) / interval_;
            }
            // Overlapping frames made with different transpositions agree best where their windows
            // cross, halfway between their centres: the phase advances by the mean of the two
            // transposed frequencies over the interval. The previous frame may have been the input
            // itself, passed through at 0 semitones (ratio 1).
            const double half_step = 0.5 * omega * interval_ * (state.previous_ratio + ratio);
            bool rotate = true;
            if (continuing && state.previous_owned[p] != 0) {
                out_phase = wrapped(state.previous_phase[p] + half_step);
            } else if (!continuing) {
                out_phase = wrapped(std::atan2(b, a) - omega * interval_ + half_step);
            } else {
                out_phase = std::atan2(b, a);  // a partial's first frame keeps its own phase
                rotate = false;
            }
            if (rotate) {
                // The rotation takes the analysis phase to the output phase: e^{j out} conj(X) / |X|.
                const double magnitude = std::sqrt(a * a + b * b);
                const double co = std::cos(out_phase), so = std::sin(out_phase);
                c = float((co * a + so * b) / magnitude);
                s = float((so * a - co * b) / magnitude);
            }
        }

        const long long delta = move_for(omega);  // with the measured frequency for a tonal partial
        for (std::size_t k = peak.low; k <= peak.high; ++k) {
            const long long target = static_cast<long long>(k) + delta;
            if (target >= 0 && target < static_cast<long long>(bins_)) {
                const auto t = static_cast<std::size_t>(target);
                out_re[t] += c * re[k] - s * im[k];
                out_im[t] += c * im[k] + s * re[k];
            }
            state.next_phase[k] = out_phase;
            state.next_owned[k] = tonal ? 1 : 0;
        }
    }

    if (settings.formants_change()) {
        double spacing = settings.formant_base * double(fft_size_);
        if (!(settings.formant_base > 0.0)) {
            // The lowest partial within 20 dB of the strongest stands for the fundamental.
            float strongest = 0.0f;
            for (const Peak& peak : peaks_) strongest = std::max(strongest, power_[peak.bin]);
            spacing = 8.0;
            for (const Peak& peak : peaks_) {
                if (peak.bin >= 2 && power_[peak.bin] >= strongest * kFundamentalShare) {
                    spacing = double(peak.bin);
                    break;
                }
            }
        }
        spacing = std::clamp(spacing, 2.0, double(bins_) / 8.0);
        envelope_.build(power_, spacing);
        const double floor = envelope_.peak() * 1e-6 + 1e-30;
        const double wanted_scale = settings.compensate ? settings.formant_ratio : ratio * settings.formant_ratio;
        for (std::size_t k = 0; k < bins_; ++k) {
            const double got = std::max(envelope_.at(double(k) / ratio), floor);
            const double wanted = envelope_.at(double(k) / wanted_scale);
            const auto gain = float(std::min(wanted / got, kMaxFormantGain));
            out_re[k] *= gain;
            out_im[k] *= gain;
        }
    }

    std::swap(state.previous_phase, state.next_phase);
    std::swap(state.previous_owned, state.next_owned);
    std::fill(state.next_owned.begin(), state.next_owned.end(), 0);
    std::copy(re.begin(), re.end(), state.previous_real.begin());
    std::copy(im.begin(), im.end(), state.previous_imag.begin());
    state.previous_valid = true;
    state.previous_ratio = ratio;
}

}  // namespace orvella::stretch
