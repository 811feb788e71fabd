// "noise-gate" (a downward gate with hold), "delay" (a feedback echo with optional tempo sync and
// ping-pong network) and "multitap-delay" (equally spaced taps with falling gains and a damped
// feedback path).

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "builders.h"
#include "dsp/biquad.h"
#include "dsp/delay_line.h"
#include "param_key.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::DelayLine;

// ---------------------------------------------------------------------------------------------

class GateInsert final : public Insert {
public:
    static constexpr ParamKey kThreshold{-40.0, -100.0, 0.0};
    static constexpr ParamKey kAttack{0.001, 0.0001, 1.0};
    static constexpr ParamKey kHold{0.05, 0.0, 2.0};
    static constexpr ParamKey kRelease{0.05, 0.001, 5.0};
    static constexpr ParamKey kRange{-80.0, -100.0, 0.0};

    // Each setting is read from params through its key at construction; set_parameter later clamps
    // new values through the same keys.
    explicit GateInsert(const ParamMap& params)
        : threshold_(kThreshold.from(params, "threshold")),
          attack_(kAttack.from(params, "attack")),
          hold_(kHold.from(params, "hold")),
          release_(kRelease.from(params, "release")),
          range_(kRange.from(params, "range")) {}

    // Only the rate: the detector and gain carry on across a second prepare.
    void prepare(double sample_rate, std::size_t) override { sample_rate_ = sample_rate; }

    // Every block rebuilds its coefficients from the current settings and rate, so a set_parameter
    // call takes effect from the next block on. The rate starts at 48000, so an unprepared gate
    // still runs; at a rate of 0 each exponential below becomes exp(-inf) = 0 and the detector and
    // gain jump straight to their targets.
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        const std::size_t channels = buffer.channel_count();
        if (start >= end || channels == 0) return;

        // Linear gain of the closed gate: a range of -80 dB gives 10^(-4) = 0.0001; the min keeps
        // it at unity or below.
        const double closed_gain = std::pow(10.0, std::min(range_, 0.0) / 20.0);
        // A fixed 10 ms fall for the level detector: at 48000 Hz the coefficient is exp(-1/480),
        // about 0.9979 per frame.
        const double detector = std::exp(-1.0 / (0.01 * sample_rate_));
        const double attack = std::exp(-1.0 / (std::max(attack_, 0.0001) * sample_rate_));
        const double release = std::exp(-1.0 / (std::max(release_, 0.001) * sample_rate_));
        // Hold as a frame count, kept as a real number: 0.05 s at 48000 Hz is 2400 frames.
        const double hold_frames = std::max(hold_, 0.0) * sample_rate_;

        // The gate is linked: one detector follows the loudest of all channels, not only the first
        // two, and one gain is applied to every channel.
        for (std::size_t f = start; f < end; ++f) {
            double peak = 0.0;
            for (std::size_t c = 0; c < channels; ++c) {
                const double magnitude = std::fabs(static_cast<double>(buffer.channel(c)[f]));
                // Non-finite samples are left out of the detection, though they are still
                // multiplied by the gain below.
                if (std::isfinite(magnitude) && magnitude > peak) peak = magnitude;
            }
            // The envelope jumps to a new peak at once; only its fall is smoothed.
            envelope_ = peak > envelope_ ? peak : peak * (1.0 - detector) + envelope_ * detector;

            // The 1e-9 keeps silence at a finite -180 dB instead of the log of zero.
            const double level = 20.0 * std::log10(envelope_ + 1e-9);
            double target = closed_gain;
            // Each frame above the threshold reloads the hold; once the level drops, the gate
            // stays open while the count runs down by one per frame, and only then aims at the
            // closed gain. With 2400 frames of hold it stays open for 2400 frames after the last
            // loud one.
            if (level > threshold_) {
                hold_left_ = hold_frames;
                target = 1.0;
            } else if (hold_left_ > 0.0) {
                hold_left_ = hold_left_ - 1.0;
                target = 1.0;
            }
            // Opening uses the attack coefficient and closing the release coefficient, chosen by
            // comparing the target with the present gain; both are one-pole steps toward the
            // target.
            const double c = target > gain_ ? attack : release;
            gain_ = target * (1.0 - c) + gain_ * c;

            const auto g = static_cast<float>(gain_);
            for (std::size_t ch = 0; ch < channels; ++ch) buffer.channel_mut(ch)[f] *= g;
        }
    }

    // With the gain back at 0, even a signal below the threshold rises toward the closed gain at
    // the attack rate, since that target is above 0.
    void reset() override {
        envelope_ = 0.0;
        gain_ = 0.0;
        hold_left_ = 0.0;
    }

    std::string_view name() const override { return "noise-gate"; }

    // Each branch stores the clamped value and returns true through the comma operator; nothing
    // else needs updating because process recomputes its coefficients every block.
    bool set_parameter(std::string_view key, double value) override {
        if (key == "threshold") return threshold_ = kThreshold.clamp(value), true;
        if (key == "attack") return attack_ = kAttack.clamp(value), true;
        if (key == "hold") return hold_ = kHold.clamp(value), true;
        if (key == "release") return release_ = kRelease.clamp(value), true;
        if (key == "range") return range_ = kRange.clamp(value), true;
        return false;
    }

private:
    double threshold_;  // dBFS
    double attack_;     // s
    double hold_;       // s
    double release_;    // s
    double range_;      // dB, 0 or below
    double sample_rate_ = 48000.0;
    double envelope_ = 0.0;   // linear peak
    double gain_ = 0.0;       // the gate starts closed and opens with the attack time
    double hold_left_ = 0.0;  // samples
};

// ---------------------------------------------------------------------------------------------

class DelayInsert final : public Insert {
public:
    // A syncBpm of 0 selects free time; time tops out at the lines' five seconds, and feedback
    // stays below 1, so every pass around the loop is quieter than the last.
    static constexpr ParamKey kSyncBpm{0.0, 0.0, 400.0};
    static constexpr ParamKey kTime{0.3, 0.0, 5.0};
    static constexpr ParamKey kFeedback{0.3, 0.0, 0.95};
    static constexpr ParamKey kWet{0.3, 0.0, 1.0};
    static constexpr double kMaxSeconds = 5.0;
    // Shorter echoes would fold back into the block being written.
    static constexpr double kMinDelaySamples = 128.0;

    // pingPong is on for any value of 0.5 or more and cannot be changed afterwards.
    explicit DelayInsert(const ParamMap& params)
        : time_(kTime.from(params, "time")),
          sync_bpm_(kSyncBpm.from(params, "syncBpm")),
          feedback_(static_cast<float>(kFeedback.from(params, "feedback"))),
          wet_(static_cast<float>(kWet.from(params, "wet"))),
          ping_pong_(param(params, "pingPong", 0.0, -kUnbounded, kUnbounded) >= 0.5) {
        // The rate is still 0 here, so only delay_seconds_ is set; the sample counts wait for
        // prepare.
        update_time();
    }

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        update_time();
        // Five seconds plus four samples gives 240004 at 48000 Hz. A rate of 0 or NaN fails the
        // comparison and gets the minimum of 4.
        const double samples = std::floor(kMaxSeconds * sample_rate) + 4.0;
        const std::size_t length = samples > 4.0 ? static_cast<std::size_t>(samples) : 4;
        // Ping-pong uses three lines per input, at c, c + 2 and c + 4; plain echo uses one per
        // channel. Assigning fresh lines drops any echoes still sounding.
        lines_.assign(ping_pong_ ? 6 : 2, DelayLine{});
        for (DelayLine& line : lines_) line.resize(length);
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        // Before prepare there are no lines and nothing changes; mono buffers also pass through
        // untouched.
        if (lines_.empty() || buffer.channel_count() < 2) return;
        auto [left, right] = buffer.stereo_range_mut(start, frames);
        // If prepare ran at a rate of 0, delay_samples_ is still 0 and reads fall back to one
        // sample.
        const double d = std::max(delay_samples_, 1.0);
        if (ping_pong_) {
            // The half delay is not raised to 128 samples: 0.3 s at 48000 Hz gives d = 14400 and h
            // = 7200.
            const double h = std::max(half_samples_, 1.0);
            for (std::size_t f = 0; f < left.size(); ++f) ping_pong_frame(left[f], right[f], d, h);
        } else {
            echo(left, lines_[0], d);
            echo(right, lines_[1], d);
        }
    }

    void reset() override {
        for (DelayLine& line : lines_) line.clear();
    }

    std::string_view name() const override { return "delay"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "syncBpm") {
            sync_bpm_ = kSyncBpm.clamp(value);
            update_time();
            return true;
        }
        if (key == "time") {
            time_ = kTime.clamp(value);
            update_time();
            return true;
        }
        if (key == "feedback") return feedback_ = static_cast<float>(kFeedback.clamp(value)), true;
        if (key == "wet") return wet_ = static_cast<float>(kWet.clamp(value)), true;
        return false;
    }

private:
    // Synced, "time" counts beats (half a beat when 0), held to the lines' five seconds.
    void update_time() {
        // Synced at 120 bpm, a time of 1.5 gives 0.75 s and a time of 0 gives half a beat, 0.25 s;
        // 4 beats at 10 bpm would be 24 s and is cut to 5.
        if (sync_bpm_ > 0.0) {
            const double beats = time_ > 0.0 ? time_ : 0.5;
            delay_seconds_ = std::min(beats * 60.0 / sync_bpm_, kMaxSeconds);
        } else {
            delay_seconds_ = time_;
        }
        if (sample_rate_ > 0.0) {
            // 0.3 s at 48000 Hz gives 14400 samples; 0.001 s gives 48 and is raised to 128.
            delay_samples_ = std::max(delay_seconds_ * sample_rate_, kMinDelaySamples);
            half_samples_ = delay_seconds_ * 0.5 * sample_rate_;
        }
    }

    // The echo's reads interpolate in single precision; its output is fixed that way.
    static float read(const DelayLine& line, double delay) { return line.read_single(std::max(delay, 1.0)); }

    // Read before write: the echo is y from d samples back, the line takes the input plus feedback
    // times y, and the dry signal passes at unity with wet times y added on.
    void echo(std::span<float> samples, DelayLine& line, double d) const {
        for (float& x : samples) {
            const float y = read(line, d);
            line.write(x + feedback_ * y);
            line.advance();
            x = x + wet_ * y;
        }
    }

    // Each input runs through the same three-line network and both networks' echoes are summed,
    // so the echo pattern is the same whichever side the sound came from.
    void ping_pong_frame(float& left, float& right, double d, double h) {
        // Per input, the first line feeds the left sum and passes its output into the second
        // scaled by feedback; the second feeds the right sum and sends its output back into the
        // first unscaled; the third delays the input by h and feeds the second. A sound therefore
        // reaches the left after d and the right after h + d, then alternates between sides.
        float sum_left = 0.0f, sum_right = 0.0f;
        for (std::size_t c = 0; c < 2; ++c) {
            const float x = c == 0 ? left : right;
            DelayLine& first = lines_[c];
            DelayLine& second = lines_[c + 2];
            DelayLine& third = lines_[c + 4];
            const float y1 = read(first, d);
            const float y2 = read(second, d);
            const float y3 = read(third, h);
            first.write(x + y2);
            second.write(feedback_ * y1 + y3);
            third.write(x);
            first.advance();
            second.advance();
            third.advance();
            sum_left += y1;
            sum_right += y2;
        }
        left = left + wet_ * sum_left;
        right = right + wet_ * sum_right;
    }

    std::vector<DelayLine> lines_;
    double time_;      // seconds, or beats when synced
    double sync_bpm_;  // 0: free time
    double sample_rate_ = 0.0;
    double delay_seconds_ = 0.0;
    double delay_samples_ = 0.0;
    double half_samples_ = 0.0;
    float feedback_;
    float wet_;
    bool ping_pong_;  // fixed at construction: it decides how many lines prepare builds
};

// ---------------------------------------------------------------------------------------------

class MultitapInsert final : public Insert {
public:
    static constexpr std::size_t kMaxTaps = 4;

    // Every setting is read here; none can change later.
    explicit MultitapInsert(const ParamMap& params)
        : damping_(param(params, "damping", 6000.0, 200.0, 18000.0)),
          feedback_(static_cast<float>(param(params, "feedback", 0.3, 0.0, 0.95))),
          mix_(static_cast<float>(param(params, "mix", 0.4, 0.0, 1.0))),
          dry_(1.0f - mix_) {
        const double time = param(params, "time", 0.25, 0.001, 2.0);
        const double falloff = param(params, "falloff", 0.7, 0.0, 1.0);
        // Rounded to the nearest count: 2.5 gives 3, 2.4 gives 2.
        taps_ = static_cast<std::size_t>(std::floor(param(params, "taps", 3.0, 1.0, 4.0) + 0.5));
        // Longest tap plus 10 ms, at most 8 s: 3 taps of 0.25 s give 0.76 s.
        max_seconds_ = std::min(static_cast<double>(taps_) * time + 0.01, 8.0);
        for (std::size_t k = 0; k < taps_; ++k) {
            // Tap k sits at (k + 1) times time with gain falloff^k: 3 taps, 0.25 s and falloff 0.7
            // give taps at 0.25, 0.5 and 0.75 s with gains 1, 0.7 and 0.49.
            const double seconds = std::min(std::max(static_cast<double>(k + 1) * time, 0.0), max_seconds_);
            tap_seconds_[k] = static_cast<float>(seconds);
            tap_gains_[k] = static_cast<float>(std::pow(falloff, static_cast<double>(k)));
        }
    }

    void prepare(double sample_rate, std::size_t) override {
        // A low-pass at the damping frequency with Q 1, used only in the feedback path.
        filter_ = Coefficients::design(dsp::FilterType::LowPass, damping_, 1.0, 0.0, sample_rate);
        for (BiquadState& state : filter_states_) state.clear();
        for (std::size_t k = 0; k < taps_; ++k) tap_samples_[k] = static_cast<double>(tap_seconds_[k]) * sample_rate;
        // The feedback read comes before the write, so it must lie a block's worth behind it.
        if (feedback_ > 0.0f) tap_samples_[taps_ - 1] = std::max(tap_samples_[taps_ - 1], 128.0);
        // The line covers the longest tap and at least 128 samples: 0.76 s at 48000 Hz is 36480
        // samples, plus a 256-sample margin. At a rate of 0 the NaN fails the test and the line is
        // just 256 long.
        const double seconds = std::max(max_seconds_, 128.0 / sample_rate);
        const double samples = std::ceil(seconds * sample_rate);  // NaN for a rate of 0
        const std::size_t length = (samples > 0.0 ? static_cast<std::size_t>(samples) : 0) + 256;
        // One line per channel; assigning fresh lines drops the old echoes.
        lines_.assign(2, DelayLine{});
        for (DelayLine& line : lines_) line.resize(length);
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        if (lines_.empty()) return;
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (start >= end) return;
        const std::size_t channels = std::min<std::size_t>(2, buffer.channel_count());
        for (std::size_t c = 0; c < channels; ++c) {
            run_channel(buffer.channel_range_mut(c, start, end - start), lines_[c], filter_states_[c]);
        }
    }

    void reset() override {
        for (DelayLine& line : lines_) line.clear();
        for (BiquadState& state : filter_states_) state.clear();
    }

    std::string_view name() const override { return "multitap-delay"; }

    // Every setting is fixed at construction.
    bool set_parameter(std::string_view, double) override { return false; }

private:
    void run_channel(std::span<float> samples, DelayLine& line, BiquadState& state) const {
        // The feedback path reads the last tap, which prepare may have moved back to 128 samples.
        const double last_tap = std::max(tap_samples_[taps_ - 1], 0.0);
        for (float& x : samples) {
            float fb = 0.0f;
            if (feedback_ > 0.0f) {
                // A non-finite read is zeroed so that it never enters the filter state.
                const float r = dsp::finite_or_zero(line.read(last_tap));
                fb = feedback_ * static_cast<float>(state.tick(filter_, r));
            }
            // The written sample carries the filtered feedback, so each further pass through the
            // last tap is darkened again; the taps are read only after this write.
            line.write(x + fb);
            float wet = 0.0f;
            for (std::size_t k = 0; k < taps_; ++k) wet += tap_gains_[k] * line.read(std::max(tap_samples_[k], 0.0));
            line.advance();
            // With mix 0.4 and the three taps above, the output is 0.6 x + 0.4 (y1 + 0.7 y2 + 0.49
            // y3).
            x = x * dry_ + wet * mix_;
        }
    }

    std::vector<DelayLine> lines_;
    std::array<float, kMaxTaps> tap_seconds_{};
    std::size_t taps_ = 1;
    std::array<float, kMaxTaps> tap_gains_{};
    double max_seconds_ = 0.0;
    double damping_;  // Hz, cut-off of the feedback low-pass
    Coefficients filter_ = Coefficients::silent();
    std::array<BiquadState, 2> filter_states_{};
    std::array<double, kMaxTaps> tap_samples_{};
    float feedback_;
    float mix_;
    float dry_;
};

}  // namespace

// Any other kind gives nullptr.
std::unique_ptr<Insert> build_gate_or_delay(std::string_view kind, const ParamMap& params) {
    if (kind == "noise-gate") return std::make_unique<GateInsert>(params);
    if (kind == "delay") return std::make_unique<DelayInsert>(params);
    if (kind == "multitap-delay") return std::make_unique<MultitapInsert>(params);
    return nullptr;
}

}  // namespace orvella::effects
