// The creative kinds: "shimmer-reverb" (the algorithmic reverb with an octave-up feedback path),
// "frequency-shifter" (single-sideband shifting with a Hilbert transformer) and "beat-repeat"
// (a continuous two-second recording that can loop its most recent slice).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "builders.h"
#include "dsp/biquad.h"
#include "dsp/pitch_shifter.h"
#include "effects/reverb.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::finite_or_zero;
using dsp::PitchShifter;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A key's value as set_parameter takes it: non-finite means the key's default; then clamped.
double key_value(double value, double fallback, double lo, double hi) {
    if (!std::isfinite(value)) value = fallback;
    return std::clamp(value, lo, hi);
}

double rounded_to_float(double value) { return static_cast<double>(static_cast<float>(value)); }

// The reverb the shimmer embeds: the larger room type with deeper modulation.
ReverbPreset shimmer_preset(double decay) {
    return ReverbPreset{1, 0.5, decay, 0.4, 0.85, 0.02, 80.0, 12000.0, 0.4, 0.6, 1.0, 0.3, 0.0};
}

// The shimmer's own "size" (about 0..5) reaches the reverb as "roomSize", which the reverb
// scales to its 0..1 size. The copy leaves the shimmer's "size" out: the reverb would otherwise
// take it as its own 0..1 size ahead of "roomSize" and clamp a 3 to the largest room.
ParamMap reverb_params(const ParamMap& params) {
    ParamMap copy = params;
    double size = 3.0;
    if (auto it = copy.find("size"); it != copy.end()) {
        if (std::isfinite(it->second)) size = it->second;
        copy.erase(it);
    }
    copy.insert_or_assign("roomSize", size);
    return copy;
}

// The reverb's output is high-passed, shifted up an octave and fed back into the reverb input
// exactly 128 frames after it left (plus the shifter's own latency).
class ShimmerInsert final : public Insert {
public:
    explicit ShimmerInsert(const ParamMap& params)
        : reverb_("shimmer-reverb", reverb_params(params), shimmer_preset(param(params, "decay", 2.5, 0.5, 8.0))),
          shifter_(12.0),
          shimmer_(static_cast<float>(param(params, "shimmer", 0.35, 0.0, 0.6))) {
        const double mix = param(params, "mix", 0.4, 0.0, 1.0);
        wet_ = static_cast<float>(mix);
        dry_ = static_cast<float>(1.0 - mix);
    }

    void prepare(double sample_rate, std::size_t) override {
        reverb_.prepare(sample_rate, kChunk);
        high_pass_ = Coefficients::design(dsp::FilterType::HighPass, 400.0, 1.0, 0.0, sample_rate);
        work_ = AudioBuffer(2, kChunk);
        reset();
        prepared_ = true;
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!prepared_ || buffer.channel_count() == 0 || start >= end) return;
        for (std::size_t from = start; from < end; from += kChunk) process_chunk(buffer, from, std::min(kChunk, end - from));
    }

    void reset() override {
        reverb_.reset();
        shifter_.reset();
        high_pass_states_ = {};
        feedback_left_ = {};
        feedback_right_ = {};
        feedback_index_ = 0;
    }

    std::string_view name() const override { return "shimmer-reverb"; }

private:
    static constexpr std::size_t kChunk = 128;

    void process_chunk(AudioBuffer& buffer, std::size_t from, std::size_t count) {
        const bool stereo = buffer.channel_count() >= 2;
        const std::span<float> left = buffer.channel_range_mut(0, from, count);
        const std::span<float> right = stereo ? buffer.channel_range_mut(1, from, count) : left;
        const bool feedback = shimmer_ > 0.0f;

        work_.set_frames(count);
        const std::span<float> work_left = work_.channel_mut(0);
        const std::span<float> work_right = work_.channel_mut(1);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t slot = (feedback_index_ + i) % kChunk;
            work_left[i] = left[i] + (feedback ? feedback_left_[slot] : 0.0f);
            work_right[i] = right[i] + (feedback ? feedback_right_[slot] : 0.0f);
        }
        reverb_.process(work_, 0, count);

        for (std::size_t i = 0; i < count; ++i) {
            const float t = work_left[i], u = work_right[i];
            if (feedback) {
                const auto [pitched_left, pitched_right] =
                    shifter_.tick(dsp::tick_stage(high_pass_states_[0], high_pass_, t),
                                  dsp::tick_stage(high_pass_states_[1], high_pass_, u));
                const std::size_t slot = (feedback_index_ + i) % kChunk;
                feedback_left_[slot] = pitched_left * shimmer_;
                feedback_right_[slot] = pitched_right * shimmer_;
            }
            if (stereo) {
                left[i] = left[i] * dry_ + t * wet_;
                right[i] = right[i] * dry_ + u * wet_;
            } else {
                left[i] = left[i] * dry_ + ((t + u) * 0.5f) * wet_;
            }
        }
        feedback_index_ = (feedback_index_ + count) % kChunk;
    }

    ReverbInsert reverb_;
    PitchShifter shifter_;
    AudioBuffer work_{2, 0};
    Coefficients high_pass_ = Coefficients::identity();
    std::array<BiquadState, 2> high_pass_states_{};
    std::array<float, kChunk> feedback_left_{};
    std::array<float, kChunk> feedback_right_{};
    std::size_t feedback_index_ = 0;
    float shimmer_;
    float wet_ = 0.4f;
    float dry_ = 0.6f;
    bool prepared_ = false;
};

// Single-sideband shifting: the input and its Hilbert transform, both 32 frames late, modulate
// a quadrature oscillator, and the shifted signal is mixed with the equally delayed input.
class FrequencyShifterInsert final : public Insert {
public:
    explicit FrequencyShifterInsert(const ParamMap& params) {
        for (std::size_t k = 0; k < kTaps; ++k) {
            if (k % 2 == 0) continue;  // the centre tap and every even tap of the ideal transformer are 0
            const double offset = static_cast<double>(k) - static_cast<double>(kCentre);
            const double hamming = 0.54 - 0.46 * std::cos(kTwoPi * static_cast<double>(k) / 64.0);
            taps_[k] = static_cast<float>(2.0 / (std::numbers::pi * offset) * hamming);
        }
        shift_ = shift_value(param_or_nan(params, "shift"));
        mix_ = mix_value(param_or_nan(params, "mix"));
    }

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        reset();
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!(sample_rate_ > 0.0) || buffer.channel_count() == 0 || start >= end) return;
        const double step = shift_ * kTwoPi / sample_rate_;
        const double phase_before = phase_;
        run_channel(buffer.channel_range_mut(0, start, end - start), left_, step);
        if (buffer.channel_count() >= 2) {
            // The right channel sees the same oscillator phases as the left.
            const double phase_after = phase_;
            phase_ = phase_before;
            run_channel(buffer.channel_range_mut(1, start, end - start), right_, step);
            phase_ = phase_after;
        }
    }

    std::size_t latency_frames() const override { return kCentre; }

    void reset() override {
        left_ = {};
        right_ = {};
        phase_ = 0.0;
    }

    std::string_view name() const override { return "frequency-shifter"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "shift") {
            shift_ = shift_value(value);
        } else if (key == "mix") {
            mix_ = mix_value(value);
        } else {
            return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kTaps = 65;
    static constexpr std::size_t kCentre = 32;  // the transformer's delay, and the insert's latency

    struct History {
        std::array<float, kTaps> samples{};
        std::size_t index = 0;  // where the next sample goes; also the oldest sample
    };

    static double param_or_nan(const ParamMap& params, std::string_view key) {
        const auto it = params.find(key);
        return it == params.end() ? NAN : it->second;
    }
    static double shift_value(double value) { return rounded_to_float(key_value(value, 100.0, -2000.0, 2000.0)); }
    static double mix_value(double value) { return rounded_to_float(key_value(value, 1.0, 0.0, 1.0)); }

    void run_channel(std::span<float> samples, History& history, double step) {
        for (float& sample : samples) {
            history.samples[history.index] = finite_or_zero(sample);
            history.index = history.index + 1 == kTaps ? 0 : history.index + 1;
            // With the samples oldest first, these odd-symmetric taps give the negative of the
            // Hilbert transform; the sign of its term below is chosen for that, so that a
            // positive shift moves every frequency up.
            double negative_hilbert = 0.0;
            for (std::size_t i = 1; i < kTaps; i += 2)
                negative_hilbert += taps_[i] * static_cast<double>(history.samples[(history.index + i) % kTaps]);
            const double delayed = history.samples[(history.index + kCentre) % kTaps];
            phase_ += step;
            if (phase_ > std::numbers::pi) {
                phase_ -= kTwoPi;
            } else if (phase_ < -std::numbers::pi) {
                phase_ += kTwoPi;
            }
            const double shifted = std::cos(phase_) * delayed + negative_hilbert * std::sin(phase_);
            sample = static_cast<float>(shifted * mix_ + delayed * (1.0 - mix_));
        }
    }

    History left_, right_;
    double shift_ = 100.0;  // Hz, a value rounded to 32 bits
    double mix_ = 1.0;
    double phase_ = 0.0;  // radians, -pi..pi
    double sample_rate_ = 0.0;
    std::array<float, kTaps> taps_{};
};

// Records continuously into a two-second buffer; while active, loops the most recent slice.
// Switching on or off and slice-length changes take effect at the insert's own 128-frame
// boundaries, so the result does not depend on how the host splits its blocks.
class BeatRepeatInsert final : public Insert {
public:
    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        const double seconds = std::ceil(2.0 * sample_rate);
        capacity_ = seconds > 0.0 ? static_cast<std::size_t>(seconds) : 0;
        for (auto* buffer : {&capture_left_, &capture_right_, &slice_left_, &slice_right_}) buffer->assign(capacity_, 0.0f);
        clear_counters();
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (capacity_ == 0 || buffer.channel_count() == 0 || start >= end) return;
        const double m = mix_;
        const double wanted = std::clamp(std::floor(slice_ms_ / 1000.0 * sample_rate_), 1.0, double(capacity_));
        const auto length = static_cast<std::size_t>(wanted);
        const bool stereo = buffer.channel_count() >= 2;
        const std::span<float> left = buffer.channel_range_mut(0, start, end - start);
        const std::span<float> right = stereo ? buffer.channel_range_mut(1, start, end - start) : std::span<float>{};

        for (std::size_t j = 0; j < left.size(); ++j) {
            if (block_counter_ == 0) {
                if (active_ && !(length == slice_length_ && previous_active_)) capture_pending_ = true;
                previous_active_ = playback_active_ = active_;
                latched_length_ = length;
            }

            // Non-finite input is recorded as silence: it would otherwise replay every slice.
            capture_left_[write_index_] = finite_or_zero(left[j]);
            if (stereo) capture_right_[write_index_] = finite_or_zero(right[j]);
            write_index_ = write_index_ + 1 == capacity_ ? 0 : write_index_ + 1;
            if (captured_ < capacity_) ++captured_;

            if (playback_active_) {
                bool play = true;
                if (capture_pending_ && captured_ >= latched_length_) {
                    take_slice();
                } else if (capture_pending_) {
                    play = false;  // still recording the first slice: the input passes
                }
                if (play && slice_length_ > 0) {
                    left[j] = static_cast<float>(slice_left_[position_] * m + left[j] * (1.0 - m));
                    if (stereo) right[j] = static_cast<float>(slice_right_[position_] * m + right[j] * (1.0 - m));
                    position_ = position_ + 1 == slice_length_ ? 0 : position_ + 1;
                }
            }
            block_counter_ = block_counter_ + 1 == kBlock ? 0 : block_counter_ + 1;
        }
    }

    void reset() override {
        for (auto* buffer : {&capture_left_, &capture_right_, &slice_left_, &slice_right_})
            std::fill(buffer->begin(), buffer->end(), 0.0f);
        clear_counters();
    }

    std::string_view name() const override { return "beat-repeat"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "active") {
            active_ = static_cast<float>(key_value(value, 0.0, 0.0, 1.0)) >= 0.5f;
        } else if (key == "sliceMs") {
            slice_ms_ = rounded_to_float(key_value(value, 125.0, 10.0, 2000.0));
        } else if (key == "mix") {
            mix_ = rounded_to_float(key_value(value, 1.0, 0.0, 1.0));
        } else {
            return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kBlock = 128;

    // The latched length of the most recent samples, oldest first, becomes the loop.
    void take_slice() {
        const std::size_t from = (capacity_ + write_index_ - latched_length_) % capacity_;
        for (std::size_t k = 0; k < latched_length_; ++k) {
            const std::size_t at = (from + k) % capacity_;
            slice_left_[k] = capture_left_[at];
            slice_right_[k] = capture_right_[at];
        }
        slice_length_ = latched_length_;
        position_ = 0;
        capture_pending_ = false;
    }

    void clear_counters() {
        previous_active_ = playback_active_ = capture_pending_ = false;
        block_counter_ = 0;
        write_index_ = 0;
        captured_ = 0;
        position_ = 0;
        slice_length_ = 0;
    }

    std::vector<float> capture_left_, capture_right_, slice_left_, slice_right_;
    double slice_ms_ = 125.0;
    double mix_ = 1.0;
    std::size_t capacity_ = 0;
    std::size_t write_index_ = 0;
    std::size_t captured_ = 0;  // saturates at the capacity
    std::size_t position_ = 0;  // within the slice
    std::size_t slice_length_ = 0;
    std::size_t latched_length_ = 1;
    std::size_t block_counter_ = 0;
    double sample_rate_ = 0.0;
    bool active_ = false;
    bool previous_active_ = false;
    bool capture_pending_ = false;
    bool playback_active_ = false;
};

}  // namespace

std::unique_ptr<Insert> build_creative(std::string_view kind, const ParamMap& params) {
    if (kind == "shimmer-reverb") return std::make_unique<ShimmerInsert>(params);
    if (kind == "frequency-shifter") return std::make_unique<FrequencyShifterInsert>(params);
    if (kind == "beat-repeat") {
        return configured(std::make_unique<BeatRepeatInsert>(), {"active", "sliceMs", "mix"}, params);
    }
    return nullptr;
}

}  // namespace orvella::effects
