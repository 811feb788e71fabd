// "utility" (gain, mono fold, polarity), "mid-side" (separate mid and side gains), "mono-maker"
// (everything below a crossover folded to mono) and "stereo-imager" (three bands, each with its
// own stereo width). Only "utility" takes keys after building; the others keep their build
// settings. None of them delays the audio.
//
// The two crossover kinds split with one high-pass stage per crossover, working down from the
// top: each band is the high-pass of what the bands above it left of the input, and the lowest
// band is the remainder, so the bands add back to the input exactly. Summing independently
// filtered low and high bands instead would cancel mono content around the crossover. Taking the
// remainder at the bottom leaves the mono-maker's side signal just high-passed: it folds the
// lows at 12 dB per octave and never widens anything, where a remainder taken at the top would
// fold at only 6 dB per octave and widen the side by 1.8 dB at the crossover.
// Since the bands of each channel add up to that channel, only the change of each band's side
// signal has to be applied, (width - 1) x side, and a band at width 1 (or any mono content)
// leaves the samples exactly as they were.

#include <algorithm>
#include <array>
#include <cmath>

#include "builders.h"
#include "dsp/biquad.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;

// A parameter value as a key takes it: non-finite counts as 0; then clamped.
double key_value_or_zero(double value, double lo, double hi) {
    if (!std::isfinite(value)) value = 0.0;
    return std::min(hi, std::max(lo, value));
}

class UtilityInsert final : public Insert {
public:
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (start >= end) return;
        if (mono_ && buffer.channel_count() >= 2) {
            const auto [left, right] = buffer.stereo_range_mut(start, end - start);
            for (std::size_t j = 0; j < left.size(); ++j) {
                const float c = (left[j] + right[j]) * 0.5f * linear_gain_;
                left[j] = c;
                right[j] = c;
            }
            return;
        }
        for (std::size_t c = 0; c < buffer.channel_count(); ++c) {
            for (float& x : buffer.channel_range_mut(c, start, end - start)) x *= linear_gain_;
        }
    }

    std::string_view name() const override { return "utility"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "gain") {
            gain_db_ = key_value_or_zero(value, -24.0, 24.0);
        } else if (key == "mono") {
            mono_ = key_value_or_zero(value, 0.0, 1.0) >= 1.0;
        } else if (key == "phaseInvert") {
            phase_invert_ = key_value_or_zero(value, 0.0, 1.0) >= 1.0;
        } else {
            return false;
        }
        const float magnitude = std::pow(10.0f, static_cast<float>(gain_db_) / 20.0f);
        linear_gain_ = phase_invert_ ? -magnitude : magnitude;
        return true;
    }

private:
    double gain_db_ = 0.0;
    float linear_gain_ = 1.0f;  // negative while the polarity is inverted
    bool mono_ = false;
    bool phase_invert_ = false;
};

class MidSideInsert final : public Insert {
public:
    MidSideInsert(float mid_gain, float side_gain) : mid_gain_(mid_gain), side_gain_(side_gain) {}

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (start >= end || buffer.channel_count() == 0) return;
        if (buffer.channel_count() == 1) {
            for (float& x : buffer.channel_range_mut(0, start, end - start)) x *= mid_gain_;
            return;
        }
        const auto [left, right] = buffer.stereo_range_mut(start, end - start);
        for (std::size_t j = 0; j < left.size(); ++j) {
            const float m = (left[j] + right[j]) * 0.5f * mid_gain_;
            const float s = (left[j] - right[j]) * 0.5f * side_gain_;
            left[j] = m + s;
            right[j] = m - s;
        }
    }

    std::string_view name() const override { return "mid-side"; }

private:
    float mid_gain_;
    float side_gain_;
};

// Up to three complementary bands of one channel pair, split by high-pass stages at up to two
// crossovers (given in rising order). From the top down, each band is the high-pass of what
// the bands above it left over; the lowest band is whatever remains.
template <std::size_t Crossovers>
class ComplementarySplit {
public:
    static constexpr std::size_t kBands = Crossovers + 1;

    void prepare(const std::array<double, Crossovers>& frequencies, double sample_rate) {
        for (std::size_t i = 0; i < Crossovers; ++i) high_pass_[i] = Coefficients::crossover_high(frequencies[i], sample_rate);
        reset();
    }

    void reset() { states_ = {}; }

    // Splits one frame (inputs already finite) and returns each band's side signal (left minus
    // right, halved), lowest band first.
    std::array<float, kBands> sides(float left, float right) {
        std::array<float, kBands> side{};
        for (std::size_t i = Crossovers; i-- > 0;) {
            const float band_left = dsp::tick_stage(states_[i][0], high_pass_[i], left);
            const float band_right = dsp::tick_stage(states_[i][1], high_pass_[i], right);
            side[i + 1] = (band_left - band_right) * 0.5f;
            left -= band_left;
            right -= band_right;
        }
        side[0] = (left - right) * 0.5f;
        return side;
    }

private:
    std::array<Coefficients, Crossovers> high_pass_{};
    std::array<std::array<BiquadState, 2>, Crossovers> states_{};  // per crossover, left and right
};

// Shared frame loop of the crossover kinds: each band's side signal is scaled by its width by
// adding (width - 1) x side to the left channel and taking it from the right.
template <std::size_t Crossovers>
void apply_widths(AudioBuffer& buffer, std::size_t start, std::size_t frames, ComplementarySplit<Crossovers>& split,
                  const std::array<float, Crossovers + 1>& widths) {
    const std::size_t end = clamped_end(start, frames, buffer.frames());
    if (buffer.channel_count() < 2 || start >= end) return;
    const auto [left, right] = buffer.stereo_range_mut(start, end - start);
    for (std::size_t j = 0; j < left.size(); ++j) {
        const float l = dsp::finite_or_zero(left[j]);
        const float r = dsp::finite_or_zero(right[j]);
        const auto side = split.sides(l, r);
        float change = 0.0f;
        for (std::size_t b = 0; b < side.size(); ++b) change += (widths[b] - 1.0f) * side[b];
        left[j] = l + change;
        right[j] = r - change;
    }
}

// Folds the band below the crossover to mono (width 0) and leaves the rest as it is.
class MonoMakerInsert final : public Insert {
public:
    explicit MonoMakerInsert(double frequency) : frequency_(frequency) {}

    void prepare(double sample_rate, std::size_t) override {
        split_.prepare({frequency_}, sample_rate);
        prepared_ = true;
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        if (prepared_) apply_widths(buffer, start, frames, split_, {0.0f, 1.0f});
    }

    void reset() override { split_.reset(); }
    std::string_view name() const override { return "mono-maker"; }

private:
    double frequency_;
    ComplementarySplit<1> split_;
    bool prepared_ = false;
};

class StereoImagerInsert final : public Insert {
public:
    StereoImagerInsert(double low_crossover, double high_crossover, float low_width, float mid_width, float high_width)
        : low_crossover_(low_crossover), high_crossover_(high_crossover), widths_{low_width, mid_width, high_width} {}

    void prepare(double sample_rate, std::size_t) override {
        split_.prepare({low_crossover_, high_crossover_}, sample_rate);
        prepared_ = true;
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        if (prepared_) apply_widths(buffer, start, frames, split_, widths_);
    }

    void reset() override { split_.reset(); }
    std::string_view name() const override { return "stereo-imager"; }

private:
    double low_crossover_;
    double high_crossover_;
    std::array<float, 3> widths_;  // low, mid, high
    ComplementarySplit<2> split_;
    bool prepared_ = false;
};

}  // namespace

std::unique_ptr<Insert> build_stereo_utility(std::string_view kind, const ParamMap& params) {
    if (kind == "utility") {
        return configured(std::make_unique<UtilityInsert>(), {"gain", "phaseInvert", "mono"}, params);
    }
    if (kind == "mid-side") {
        return std::make_unique<MidSideInsert>(static_cast<float>(param(params, "midGain", 1.0, 0.0, 4.0)),
                                               static_cast<float>(param(params, "sideGain", 1.0, 0.0, 4.0)));
    }
    if (kind == "mono-maker") {
        return std::make_unique<MonoMakerInsert>(param(params, "frequency", 120.0, 20.0, 500.0));
    }
    if (kind == "stereo-imager") {
        const double low = param(params, "lowCrossover", 250.0, 40.0, 1000.0);
        const double high = param(params, "highCrossover", 4000.0, 1.5 * low, 16000.0);
        return std::make_unique<StereoImagerInsert>(low, high, static_cast<float>(param(params, "lowWidth", 0.4, 0.0, 2.0)),
                                                    static_cast<float>(param(params, "midWidth", 1.0, 0.0, 2.0)),
                                                    static_cast<float>(param(params, "highWidth", 1.4, 0.0, 2.0)));
    }
    return nullptr;
}

}  // namespace orvella::effects
