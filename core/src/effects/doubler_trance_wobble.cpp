// "doubler" (two slowly modulated short delay voices panned apart over the dry signal),
// "trance-gate" (a square-wave gain chopper) and "tape-wobble" (a fully wet delay swung by a slow
// wow and a fast flutter oscillator, then a tone low-pass).

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "builders.h"
#include "dsp/biquad.h"
#include "dsp/delay_line.h"
#include "dsp/lfo.h"
#include "param_key.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::DelayLine;
using dsp::Lfo;
using dsp::LfoShape;

constexpr float kHalfPi = 1.5707964f;

// One frame's LFO value as the effects use it, with the phase moved on.
float take(Lfo& lfo) {
    const auto v = static_cast<float>(lfo.value());
    lfo.advance();
    return v;
}

// A zeroed line long enough for `seconds` at the rate, plus the modulated delays' margin.
void size_lines(std::vector<DelayLine>& lines, std::size_t count, double seconds, double sample_rate) {
    const double samples = std::ceil(seconds * sample_rate);
    const std::size_t length = (samples > 0.0 ? static_cast<std::size_t>(samples) : 0) + 256;
    lines.assign(count, DelayLine{});
    for (DelayLine& line : lines) line.resize(length);
}

Lfo sine_lfo(double rate) {
    Lfo lfo;
    lfo.rate = rate;
    lfo.shape = LfoShape::Sine;
    return lfo;
}

// ---------------------------------------------------------------------------------------------

// A voice's place in the stereo field, with the angles' sines and cosines worked out once when
// the spread changes rather than on every frame.
struct Pan {
    float position = 0.0f;  // -1 (left) .. +1 (right)
    float sin = 1.0f;       // of the stereo angle
    float cos = 0.0f;
    float mono_sin = 0.0f;  // of the angle a mono buffer folds the voice back with
    float mono_cos = 0.0f;

    static Pan at(float spread_position) {
        Pan p;
        p.position = std::clamp(spread_position, -1.0f, 1.0f);
        // At or left of centre the angle runs from the left; right of it from the centre.
        const float theta = p.position <= 0.0f ? (p.position + 1.0f) * kHalfPi : p.position * kHalfPi;
        p.sin = std::sin(theta);
        p.cos = std::cos(theta);
        const float mono = (p.position + 1.0f) * 0.5f * kHalfPi;
        p.mono_sin = std::sin(mono);
        p.mono_cos = std::cos(mono);
        return p;
    }
};

class DoublerInsert final : public Insert {
public:
    static constexpr ParamKey kDelay{0.022, 0.005, 0.06};
    static constexpr ParamKey kSpread{0.8, 0.0, 1.0};
    static constexpr ParamKey kAmount{0.5, 0.0, 1.0};
    static constexpr float kMaxDelay = 0.12f;   // s; sizes the lines
    static constexpr float kSwing = 0.0012f;    // s, each voice's modulation depth

    explicit DoublerInsert(const ParamMap& params) : lfo0_(sine_lfo(0.2)), lfo1_(sine_lfo(0.33)) {
        set_delay(kDelay.from(params, "delay"));
        set_spread(kSpread.from(params, "spread"));
        amount_ = static_cast<float>(kAmount.from(params, "amount"));
    }

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        lfo0_.prepare(sample_rate);
        lfo1_.prepare(sample_rate);
        size_lines(lines_, 4, static_cast<double>(kMaxDelay), sample_rate);
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (lines_.empty() || start >= end) return;
        const std::span<float> left = buffer.channel_range_mut(0, start, end - start);
        const bool stereo = buffer.channel_count() >= 2;
        const std::span<float> right = stereo ? buffer.channel_range_mut(1, start, end - start) : std::span<float>{};
        for (std::size_t f = 0; f < left.size(); ++f) {
            const float x_left = left[f];
            const float x_right = stereo ? right[f] : x_left;
            float out_left = x_left, out_right = x_right;
            for (std::size_t v = 0; v < 2; ++v) {
                const float d = std::clamp(voice_delay_[v] + take(v == 0 ? lfo0_ : lfo1_) * kSwing, 0.0f, kMaxDelay);
                const double delay = std::max(static_cast<double>(d) * sample_rate_, 0.0);
                const float y_left = voice(lines_[2 * v], x_left, delay);
                const float y_right = voice(lines_[2 * v + 1], x_right, delay);
                const Pan& pan = pans_[v];
                if (stereo) {
                    add_panned(pan, y_left, y_right, out_left, out_right);
                } else {
                    out_left += (y_left * pan.mono_sin + pan.mono_cos * y_left) * 0.5f;
                }
            }
            left[f] = out_left;
            if (stereo) right[f] = out_right;
        }
    }

    void reset() override {
        lfo0_.reset();
        lfo1_.reset();
        for (DelayLine& line : lines_) line.clear();
    }

    std::string_view name() const override { return "doubler"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "delay") return set_delay(kDelay.clamp(value)), true;
        if (key == "spread") return set_spread(kSpread.clamp(value)), true;
        if (key == "amount") return amount_ = static_cast<float>(kAmount.clamp(value)), true;
        return false;
    }

private:
    void set_delay(double delay) {
        voice_delay_ = {static_cast<float>(delay), static_cast<float>(1.45 * delay)};
    }
    void set_spread(double spread) {
        pans_ = {Pan::at(static_cast<float>(-spread)), Pan::at(static_cast<float>(spread))};
    }

    // The line counts the sample just written as delay 0.
    float voice(DelayLine& line, float x, double delay) const {
        line.write(x);
        const float y = line.read(delay) * amount_;
        line.advance();
        return y;
    }

    // Pan 0 leaves the voice's sides where they are, -1 folds both left, +1 both right.
    static void add_panned(const Pan& pan, float y_left, float y_right, float& left, float& right) {
        if (pan.position <= 0.0f) {
            left += y_left + pan.cos * y_right;
            right += pan.sin * y_right;
        } else {
            left += pan.cos * y_left;
            right += pan.sin * y_left + y_right;
        }
    }

    std::vector<DelayLine> lines_;  // voice 0 left, voice 0 right, voice 1 left, voice 1 right
    Lfo lfo0_;
    Lfo lfo1_;
    std::array<float, 2> voice_delay_{};  // s
    std::array<Pan, 2> pans_{};
    double sample_rate_ = 0.0;
    float amount_ = 0.5f;
};

// ---------------------------------------------------------------------------------------------

// Gain 1 in the first half of each period and 1 - depth in the second; the frame at phase exactly
// 0 (the first after prepare or reset) gets 1 - depth / 2.
class TranceGateInsert final : public Insert {
public:
    static constexpr ParamKey kDepth{1.0, 0.0, 1.0};
    static constexpr ParamKey kRate{8.0, 0.1, 30.0};

    explicit TranceGateInsert(const ParamMap& params) {
        lfo_.rate = kRate.from(params, "rate");
        lfo_.shape = LfoShape::Square;
        set_depth(kDepth.from(params, "depth"));
    }

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        lfo_.prepare(sample_rate);
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        if (!(sample_rate_ > 0.0)) return;
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        const std::size_t channels = buffer.channel_count();
        for (std::size_t f = start; f < end; ++f) {
            const float gain = take(lfo_) * scale_ + offset_;
            for (std::size_t c = 0; c < channels; ++c) buffer.channel_mut(c)[f] *= gain;
        }
    }

    void reset() override { lfo_.reset(); }
    std::string_view name() const override { return "trance-gate"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "depth") return set_depth(kDepth.clamp(value)), true;
        if (key == "rate") return lfo_.set_rate(kRate.clamp(value), sample_rate_), true;
        return false;
    }

private:
    void set_depth(double depth) {
        offset_ = static_cast<float>(1.0 - 0.5 * depth);
        scale_ = static_cast<float>(0.5 * depth);
    }

    double sample_rate_ = 0.0;
    Lfo lfo_;
    float offset_ = 0.5f;
    float scale_ = 0.5f;
};

// ---------------------------------------------------------------------------------------------

// No dry signal remains: the delay swings around 10 ms.
class TapeWobbleInsert final : public Insert {
public:
    static constexpr ParamKey kWow{0.003, 0.0, 0.008};
    static constexpr ParamKey kWowRate{0.6, 0.05, 3.0};
    static constexpr ParamKey kFlutter{0.0004, 0.0, 0.002};
    static constexpr ParamKey kFlutterRate{9.0, 3.0, 20.0};
    static constexpr ParamKey kTone{12000.0, 2000.0, 20000.0};
    static constexpr float kMaxDelay = 0.05f;   // s; sizes the lines
    static constexpr float kBaseDelay = 0.01f;  // s

    explicit TapeWobbleInsert(const ParamMap& params)
        : wow_lfo_(sine_lfo(kWowRate.from(params, "wowRate"))),
          flutter_lfo_(sine_lfo(kFlutterRate.from(params, "flutterRate"))),
          tone_(kTone.from(params, "tone")),
          wow_(static_cast<float>(kWow.from(params, "wow"))),
          flutter_(static_cast<float>(kFlutter.from(params, "flutter"))) {}

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        wow_lfo_.prepare(sample_rate);
        flutter_lfo_.prepare(sample_rate);
        if (sample_rate > 0.0) tone_coefficients_ = design_tone();
        for (BiquadState& state : states_) state.clear();
        size_lines(lines_, 2, static_cast<double>(kMaxDelay), sample_rate);
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (lines_.empty() || start >= end) return;
        const std::span<float> left = buffer.channel_range_mut(0, start, end - start);
        const bool stereo = buffer.channel_count() >= 2;
        const std::span<float> right = stereo ? buffer.channel_range_mut(1, start, end - start) : std::span<float>{};
        for (std::size_t f = 0; f < left.size(); ++f) {
            const float u = take(wow_lfo_);
            const float w = take(flutter_lfo_);
            const float d = std::clamp(w * flutter_ + u * wow_ + kBaseDelay, 0.0f, kMaxDelay);
            const double delay = std::max(static_cast<double>(d) * sample_rate_, 0.0);
            left[f] = through_tape(lines_[0], states_[0], left[f], delay);
            if (stereo) {
                right[f] = through_tape(lines_[1], states_[1], right[f], delay);
            } else {
                // The unused line still moves, so a later stereo block finds both lines in step.
                lines_[1].write(0.0f);
                lines_[1].advance();
            }
        }
    }

    void reset() override {
        wow_lfo_.reset();
        flutter_lfo_.reset();
        for (BiquadState& state : states_) state.clear();
        for (DelayLine& line : lines_) line.clear();
    }

    std::string_view name() const override { return "tape-wobble"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "wow") return wow_ = static_cast<float>(kWow.clamp(value)), true;
        if (key == "flutter") return flutter_ = static_cast<float>(kFlutter.clamp(value)), true;
        if (key == "wowRate") return wow_lfo_.set_rate(kWowRate.clamp(value), sample_rate_), true;
        if (key == "flutterRate") return flutter_lfo_.set_rate(kFlutterRate.clamp(value), sample_rate_), true;
        if (key == "tone") {
            tone_ = kTone.clamp(value);
            // The filter history carries on through a tone change.
            if (sample_rate_ > 0.0) tone_coefficients_ = design_tone();
            return true;
        }
        return false;
    }

private:
    Coefficients design_tone() const {
        return Coefficients::design(dsp::FilterType::LowPass, tone_, 1.0, 0.0, sample_rate_);
    }

    // The line counts the sample just written as delay 0.
    float through_tape(DelayLine& line, BiquadState& state, float x, double delay) const {
        line.write(x);
        const float r = dsp::finite_or_zero(line.read(delay));
        line.advance();
        return static_cast<float>(state.tick(tone_coefficients_, r));
    }

    std::vector<DelayLine> lines_;  // left, right
    Lfo wow_lfo_;
    Lfo flutter_lfo_;
    double tone_;  // Hz
    Coefficients tone_coefficients_ = Coefficients::silent();
    std::array<BiquadState, 2> states_{};
    double sample_rate_ = 0.0;
    float wow_;      // s
    float flutter_;  // s
};

}  // namespace

std::unique_ptr<Insert> build_doubler_trance_wobble(std::string_view kind, const ParamMap& params) {
    if (kind == "doubler") return std::make_unique<DoublerInsert>(params);
    if (kind == "trance-gate") return std::make_unique<TranceGateInsert>(params);
    if (kind == "tape-wobble") return std::make_unique<TapeWobbleInsert>(params);
    return nullptr;
}

}  // namespace orvella::effects
