// The LFO-driven kinds: "chorus", "flanger" and "vibrato" (a modulated fractional delay with
// optional feedback), "tremolo" (LFO gain) and "auto-pan" (LFO position). Each frame takes the
// LFO's value and then advances it once, before the frame's samples are touched.

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "builders.h"
#include "dsp/delay_line.h"
#include "dsp/lfo.h"
#include "param_key.h"

namespace orvella::effects {

namespace {

using dsp::DelayLine;
using dsp::Lfo;
using dsp::LfoShape;

// This is π/2 as a float, the span of angle onto which auto-pan maps each side's position.
constexpr float kHalfPi = 1.5707964f;

// One frame's LFO value as the effects use it, with the phase moved on.
float take(Lfo& lfo) {
    const auto v = static_cast<float>(lfo.value());
    lfo.advance();
    return v;
}

// ---------------------------------------------------------------------------------------------

// Per-kind settings of the modulated delay. Vibrato's delay, feedback and mix are fixed.
struct ModDelaySettings {
    // base_delay and depth are in seconds, feedback scales what the line takes back, and the
    // insert derives its dry gain as 1 - wet.
    double base_delay;
    double depth;
    double feedback;
    double wet;
    double rate;
};

// One insert serves chorus, flanger and vibrato, which differ only in their settings, and the name
// decides whether set_parameter accepts keys. Both channels read the same delay on each frame.
class ModDelayInsert final : public Insert {
public:
    static constexpr float kMaxDelay = 0.02f;  // s; sizes the lines
    static constexpr ParamKey kVibratoRate{5.0, 0.0, 20.0};
    static constexpr ParamKey kVibratoDepth{0.002, 0.0, 0.004};

    // built_rate is used as the rate until prepare replaces it, with 48000 for chorus and flanger
    // and 0 for vibrato. dry is derived once from wet, so vibrato's wet of 1 leaves no dry signal.
    ModDelayInsert(std::string_view name, double built_rate, const ModDelaySettings& s)
        : name_(name),
          sample_rate_(built_rate),
          base_delay_(static_cast<float>(s.base_delay)),
          depth_(static_cast<float>(s.depth)),
          feedback_(static_cast<float>(s.feedback)),
          wet_(static_cast<float>(s.wet)),
          dry_(1.0f - wet_) {
        lfo_.rate = s.rate;
        lfo_.shape = LfoShape::Sine;
    }

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        lfo_.prepare(sample_rate);
        // The lines hold the longest delay plus a margin, so 0.02 s at 48000 Hz is 960 samples and
        // 1216 in all. Every prepare rebuilds both lines empty.
        const double samples = std::ceil(sample_rate * static_cast<double>(kMaxDelay));
        const std::size_t length = (samples > 0.0 ? static_cast<std::size_t>(samples) : 0) + 256;
        lines_.assign(2, DelayLine{});
        for (DelayLine& line : lines_) line.resize(length);
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        // Before prepare there are no lines, so the block passes through unchanged.
        if (lines_.empty() || start >= end) return;
        const std::span<float> left = buffer.channel_range_mut(0, start, end - start);
        const bool stereo = buffer.channel_count() >= 2;
        const std::span<float> right = stereo ? buffer.channel_range_mut(1, start, end - start) : std::span<float>{};
        for (std::size_t f = 0; f < left.size(); ++f) {
            // The delay is found in seconds, clamped to the lines' span, then turned into
            // fractional samples. With the chorus defaults and an LFO value of 1 it is 0.015 s,
            // which is 720 samples at 48000 Hz.
            const float e = std::clamp(take(lfo_) * depth_ + base_delay_, 0.0f, kMaxDelay);
            const double delay = static_cast<double>(e) * sample_rate_;
            left[f] = through_line(lines_[0], left[f], delay);
            if (stereo) {
                right[f] = through_line(lines_[1], right[f], delay);
            } else {
                // The unused line still moves, so a later stereo block finds both lines in step.
                lines_[1].write(0.0f);
                lines_[1].advance();
            }
        }
    }

    void reset() override {
        lfo_.reset();
        for (DelayLine& line : lines_) line.clear();
    }

    std::string_view name() const override { return name_; }

    // Only vibrato takes settings after construction.
    bool set_parameter(std::string_view key, double value) override {
        // Chorus and flanger reject every key, so their settings stay fixed from the build.
        if (name_ != "vibrato") return false;
        if (key == "rate") {
            // The new rate goes through set_rate together with sample_rate_, which for vibrato is
            // 0 until prepare.
            lfo_.set_rate(kVibratoRate.clamp(value), sample_rate_);
            return true;
        }
        if (key == "depth") {
            // Depth is clamped to at most 4 ms around vibrato's fixed 5 ms base delay.
            depth_ = static_cast<float>(kVibratoDepth.clamp(value));
            return true;
        }
        return false;
    }

private:
    float through_line(DelayLine& line, float x, double delay) const {
        float y;
        if (feedback_ > 0.0f) {
            // Read before write: the feedback sample must come from a block already written.
            y = line.read(std::max(delay, 128.0));
            line.write(feedback_ * y + x);
        } else {
            // Write before read, so a delay of 0 gives the current input back.
            line.write(x);
            y = line.read(std::max(delay, 0.0));
        }
        line.advance();
        // The dry term is always the undelayed input x, never the line's contents.
        return y * wet_ + x * dry_;
    }

    std::vector<DelayLine> lines_;
    Lfo lfo_;
    std::string_view name_;  // "chorus", "flanger" or "vibrato"
    double sample_rate_;
    float base_delay_;  // s
    float depth_;       // s
    float feedback_;
    float wet_;
    float dry_;
};

std::unique_ptr<Insert> build_mod_delay(std::string_view kind, const ParamMap& params) {
    // Vibrato fixes a 5 ms base delay, no feedback and a fully wet mix, and takes only depth and
    // rate from the params.
    if (kind == "vibrato") {
        return std::make_unique<ModDelayInsert>(
            "vibrato", 0.0,
            ModDelaySettings{0.005, ModDelayInsert::kVibratoDepth.from(params, "depth"), 0.0, 1.0,
                             ModDelayInsert::kVibratoRate.from(params, "rate")});
    }
    // Any kind other than chorus builds a flanger here, though build_modulation passes only the
    // three delay kinds. Chorus defaults to a 10 ms delay, 5 ms depth and rate 1.5, and flanger to
    // 5 ms, 3 ms and 0.25.
    const bool chorus = kind == "chorus";
    return std::make_unique<ModDelayInsert>(
        chorus ? "chorus" : "flanger", 48000.0,
        ModDelaySettings{param(params, "delay", chorus ? 0.01 : 0.005, 0.0, 0.02),
                         param(params, "depth", chorus ? 0.005 : 0.003, 0.0, 0.02),
                         param(params, "feedback", 0.0, 0.0, 0.95), param(params, "mix", 0.5, 0.0, 1.0),
                         param(params, "rate", chorus ? 1.5 : 0.25, 0.0, 20.0)});
}

// ---------------------------------------------------------------------------------------------

// Before prepare the LFO stands at phase 0 (sine 0): the gain is the offset.
class TremoloInsert final : public Insert {
public:
    static constexpr ParamKey kDepth{0.5, 0.0, 1.0};

    explicit TremoloInsert(const ParamMap& params) {
        set_depth(kDepth.from(params, "depth"));
        // A shape of 1 or more picks a square LFO, and anything below that, including the default
        // 0, picks a sine.
        lfo_.shape = param(params, "shape", 0.0, -kUnbounded, kUnbounded) >= 1.0 ? LfoShape::Square : LfoShape::Sine;
        lfo_.rate = param(params, "rate", 4.0, 0.0, 20.0);
    }

    void prepare(double sample_rate, std::size_t) override { lfo_.prepare(sample_rate); }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        const std::size_t channels = buffer.channel_count();
        // The LFO advances once per frame even when there are no channels, so its phase follows
        // frames, not samples.
        for (std::size_t f = start; f < end; ++f) {
            const float gain = take(lfo_) * scale_ + offset_;
            for (std::size_t c = 0; c < channels; ++c) buffer.channel_mut(c)[f] *= gain;
        }
    }

    void reset() override { lfo_.reset(); }
    std::string_view name() const override { return "tremolo"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key != "depth") return false;
        set_depth(kDepth.clamp(value));
        return true;
    }

private:
    // Depth 1 swings the gain between 0 and 1; depth 0 holds it at 1.
    void set_depth(double depth) {
        // The gain is v * scale + offset, so depth 0.5 gives 0.75 plus or minus 0.25, a gain from
        // 0.5 to 1 for v between -1 and 1.
        offset_ = static_cast<float>(1.0 - depth / 2.0);
        scale_ = static_cast<float>(depth / 2.0);
    }

    Lfo lfo_;
    float offset_ = 1.0f;
    float scale_ = 0.0f;
};

// ---------------------------------------------------------------------------------------------

// Constant-power placement of a stereo pair: p = -1 folds both sides into the left, 0 passes the
// pair through, +1 folds both into the right.
class AutoPanInsert final : public Insert {
public:
    static constexpr ParamKey kDepth{0.8, 0.0, 1.0};

    explicit AutoPanInsert(const ParamMap& params) {
        // A shape of 1 or more gives a triangle LFO, and anything lower gives a sine.
        lfo_.shape = param(params, "shape", 0.0, -kUnbounded, kUnbounded) >= 1.0 ? LfoShape::Triangle : LfoShape::Sine;
        depth_ = static_cast<float>(kDepth.from(params, "depth"));
        lfo_.rate = param(params, "rate", 1.0, 0.0, 20.0);
    }

    void prepare(double sample_rate, std::size_t) override { lfo_.prepare(sample_rate); }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (start >= end) return;
        if (buffer.channel_count() >= 2) {
            auto [left, right] = buffer.stereo_range_mut(start, end - start);
            // position() takes the LFO once per frame, so each frame moves the pan one step.
            for (std::size_t f = 0; f < left.size(); ++f) pan_pair(position(), left[f], right[f]);
        } else {
            for (float& x : buffer.channel_range_mut(0, start, end - start)) {
                // Mono maps p onto 0..π/2 and averages the sine and cosine gains, so p = 0 gives
                // theta π/4 and a gain of about 0.707, while p = ±1 gives 0.5.
                const float theta = (position() + 1.0f) * 0.5f * kHalfPi;
                x = (std::sin(theta) * x + std::cos(theta) * x) * 0.5f;
            }
        }
    }

    void reset() override { lfo_.reset(); }
    std::string_view name() const override { return "auto-pan"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key != "depth") return false;
        depth_ = static_cast<float>(kDepth.clamp(value));
        return true;
    }

private:
    // The clamp keeps p within -1..1 whatever the LFO and depth produce.
    float position() { return std::clamp(take(lfo_) * depth_, -1.0f, 1.0f); }

    static void pan_pair(float p, float& left, float& right) {
        if (p <= 0.0f) {
            // For p ≤ 0 the right side leaks into the left at cos(theta) while right keeps
            // sin(theta), so p = -0.5 adds 0.707 of right to left and scales right by 0.707. Left
            // is computed first because it needs right before right is scaled.
            const float theta = (p + 1.0f) * kHalfPi;
            left = left + std::cos(theta) * right;
            right = std::sin(theta) * right;
        } else {
            // For p > 0 this is the mirror case: left leaks into right, and right is computed
            // first, while left is still unscaled.
            const float phi = p * kHalfPi;
            right = std::sin(phi) * left + right;
            left = std::cos(phi) * left;
        }
    }

    Lfo lfo_;
    float depth_ = 0.8f;
};

}  // namespace

std::unique_ptr<Insert> build_modulation(std::string_view kind, const ParamMap& params) {
    if (kind == "chorus" || kind == "flanger" || kind == "vibrato") return build_mod_delay(kind, params);
    if (kind == "tremolo") return std::make_unique<TremoloInsert>(params);
    if (kind == "auto-pan") return std::make_unique<AutoPanInsert>(params);
    // Any other kind gives no insert.
    return nullptr;
}

}  // namespace orvella::effects
