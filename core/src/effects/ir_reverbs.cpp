// "ir-reverb" (a built-in room response behind a pre-delay and a band-limiting filter pair) and
// "gated-reverb" (a plate response cut off at a hold time): zero-latency convolution mixed dry/wet.
// The responses are synthesised when the insert is prepared, never while processing.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "builders.h"
#include "dsp/biquad.h"
#include "dsp/delay_line.h"
#include "dsp/stereo_convolver.h"
#include "effects/impulse_responses.h"
#include "set_parameter_value.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::FilterType;
using dsp::StereoConvolver;

// Inserts convolve a block at a time through scratch of this many frames; longer calls run in pieces.
constexpr std::size_t kPiece = 256;

// Convolves a pre-delayed, band-limited copy of the input with one of the built-in rooms and mixes
// it with the untouched dry signal. Until prepare there is no convolver, so process leaves the
// audio as it is. The filters stay at identity until prepare gives refilter a rate.
class IrReverbInsert final : public Insert {
public:
    explicit IrReverbInsert(std::size_t room) : room_(room) {}

    // max_frames goes unused because the scratch buffers hold kPiece frames and process walks any
    // block in pieces of that size. Each call rebuilds the convolver and both impulses at the new
    // rate and zeroes the filter states.
    void prepare(double sample_rate, std::size_t max_frames) override {
        sample_rate_ = sample_rate;
        // refilter runs here because a cut set before prepare only stored its frequency, and at
        // sample rate 0 refilter designs nothing.
        refilter();
        convolver_.emplace(builtin_impulse(room_, 0, sample_rate), builtin_impulse(room_, 1, sample_rate), sample_rate);
        // Room for the longest pre-delay and then some, so the read never wraps onto the write.
        const auto length = static_cast<std::size_t>(std::ceil(0.5 * sample_rate)) + 256;
        for (dsp::DelayLine& line : predelay_lines_) line.resize(length);
        states_ = {};
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!convolver_ || buffer.channel_count() == 0 || start >= end) return;
        const bool stereo = buffer.channel_count() >= 2;
        // The pre-delay is a fractional count of samples, so 0.25 s at 48000 Hz reads 12000
        // samples back.
        const double delay = std::max(0.0, static_cast<double>(predelay_) * sample_rate_);
        // A call of 600 frames runs as pieces of 256, 256 and 88, each through the kPiece-sized
        // wet scratch.
        for (std::size_t from = start; from < end; from += kPiece) {
            const std::size_t n = std::min(kPiece, end - from);
            const std::span<float> left = buffer.channel_range_mut(0, from, n);
            const std::span<float> wet_left(wet_left_.data(), n);
            const std::span<float> wet_right(wet_right_.data(), n);
            band_limited(left, 0, delay, wet_left);
            if (stereo) {
                const std::span<float> right = buffer.channel_range_mut(1, from, n);
                band_limited(right, 1, delay, wet_right);
                // Each side convolves its own band-limited signal in place, while the dry term
                // below uses the original input rather than the pre-delayed copy.
                convolver_->left().process(wet_left, wet_left);
                convolver_->right().process(wet_right, wet_right);
                for (std::size_t i = 0; i < n; ++i) {
                    left[i] = left[i] * dry_ + wet_left[i] * wet_;
                    right[i] = right[i] * dry_ + wet_right[i] * wet_;
                }
            } else {
                convolver_->right().process(wet_left, wet_right);
                convolver_->left().process(wet_left, wet_left);
                for (std::size_t i = 0; i < n; ++i) {
                    // The two rooms' outputs are averaged, so mono hears both sides at the level
                    // of one.
                    left[i] = left[i] * dry_ + ((wet_left[i] + wet_right[i]) * 0.5f) * wet_;
                }
            }
        }
    }

    // Clears the audio history but keeps the parameters, the coefficients and the convolver's
    // responses.
    void reset() override {
        if (convolver_) convolver_->clear();
        for (dsp::DelayLine& line : predelay_lines_) line.clear();
        states_ = {};
    }

    std::string_view name() const override { return "ir-reverb"; }

    // Every accepted key redesigns the filters, even wet and dry, and an unknown key returns false
    // and changes nothing. Each value passes through set_parameter_value with the default and
    // range shown, such as 0 to 0.25 s for predelay.
    bool set_parameter(std::string_view key, double value) override {
        if (key == "wet") {
            wet_ = static_cast<float>(set_parameter_value(value, 0.3, 0.0, 1.0));
        } else if (key == "dry") {
            dry_ = static_cast<float>(set_parameter_value(value, 0.8, 0.0, 1.0));
        } else if (key == "predelay") {
            predelay_ = static_cast<float>(set_parameter_value(value, 0.0, 0.0, 0.25));
        } else if (key == "lowCut") {
            low_cut_ = set_parameter_value(value, 80.0, 20.0, 2000.0);
        } else if (key == "highCut") {
            high_cut_ = set_parameter_value(value, 16000.0, 1000.0, 20000.0);
        } else {
            return false;
        }
        refilter();
        return true;
    }

private:
    // Channel c through its pre-delay line and the high-pass and low-pass, into out.
    void band_limited(std::span<const float> in, std::size_t c, double delay, std::span<float> out) {
        dsp::DelayLine& line = predelay_lines_[c];
        std::array<BiquadState, 2>& state = states_[c];
        // Each sample is written, read and then advanced, and because the read follows the write,
        // a pre-delay of 0 returns the current sample.
        for (std::size_t i = 0; i < in.size(); ++i) {
            line.write(in[i]);
            const float delayed = dsp::finite_or_zero(line.read(delay));
            line.advance();
            // The high-pass runs before the low-pass, each with its own per-channel state, in the
            // order states_ stores them.
            out[i] = dsp::tick_stage(state[1], low_pass_, dsp::tick_stage(state[0], high_pass_, delayed));
        }
    }

    void refilter() {
        // The negated test also rejects a NaN rate, and before prepare the coefficients stay at
        // identity.
        if (!(sample_rate_ > 0.0)) return;
        // lowCut sets the high-pass corner and highCut the low-pass corner, so the defaults pass
        // 80 Hz to 16 kHz.
        high_pass_ = Coefficients::design(FilterType::HighPass, static_cast<float>(low_cut_), 0.5, 0.0, sample_rate_);
        low_pass_ = Coefficients::design(FilterType::LowPass, static_cast<float>(high_cut_), 0.5, 0.0, sample_rate_);
    }

    std::array<dsp::DelayLine, 2> predelay_lines_;
    std::optional<StereoConvolver> convolver_;
    std::size_t room_;
    double low_cut_ = 80.0;
    double high_cut_ = 16000.0;
    Coefficients high_pass_ = Coefficients::identity();
    Coefficients low_pass_ = Coefficients::identity();
    std::array<std::array<BiquadState, 2>, 2> states_{};  // per channel: high-pass, low-pass
    double sample_rate_ = 0.0;
    float wet_ = 0.3f;
    float dry_ = 0.8f;
    float predelay_ = 0.0f;  // seconds
    // This scratch holds one piece, and its size is what limits each convolver call to kPiece
    // frames.
    std::array<float, kPiece> wet_left_{};
    std::array<float, kPiece> wet_right_{};
};

// Convolves the input directly, with no pre-delay or filtering, against a gated plate built from
// the size, decay and hold fixed at construction. Only the mix can change after that.
class GatedReverbInsert final : public Insert {
public:
    GatedReverbInsert(double size, double decay, double hold) : size_(size), decay_(decay), hold_(hold) {}

    void prepare(double sample_rate, std::size_t max_frames) override {
        // Nothing else here depends on the rate, so the convolver is the only state prepare
        // builds.
        convolver_.emplace(gated_plate_impulse(0, size_, decay_, hold_, sample_rate),
                           gated_plate_impulse(1, size_, decay_, hold_, sample_rate), sample_rate);
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!convolver_ || buffer.channel_count() == 0 || start >= end) return;
        const bool stereo = buffer.channel_count() >= 2;
        for (std::size_t from = start; from < end; from += kPiece) {
            const std::size_t n = std::min(kPiece, end - from);
            const std::span<float> left = buffer.channel_range_mut(0, from, n);
            const std::span<float> wet_left(wet_left_.data(), n);
            const std::span<float> wet_right(wet_right_.data(), n);
            // The output goes to scratch rather than in place, so left still holds the dry input
            // for the mix and, in mono, for the right plate.
            convolver_->left().process(left, wet_left);
            if (stereo) {
                const std::span<float> right = buffer.channel_range_mut(1, from, n);
                convolver_->right().process(right, wet_right);
                for (std::size_t i = 0; i < n; ++i) {
                    left[i] = left[i] * dry_ + wet_left[i] * wet_;
                    right[i] = right[i] * dry_ + wet_right[i] * wet_;
                }
            } else {
                // The right plate also runs on the mono input, and the two plates are averaged
                // below.
                convolver_->right().process(left, wet_right);
                for (std::size_t i = 0; i < n; ++i) {
                    left[i] = left[i] * dry_ + ((wet_left[i] + wet_right[i]) * 0.5f) * wet_;
                }
            }
        }
    }

    void reset() override {
        if (convolver_) convolver_->clear();
    }

    std::string_view name() const override { return "gated-reverb"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key != "mix") return false;
        // One knob sets both gains so that they sum to 1, so mix 0.3 gives wet 0.3 and dry 0.7.
        const double mix = set_parameter_value(value, 0.5, 0.0, 1.0);
        wet_ = static_cast<float>(mix);
        dry_ = static_cast<float>(1.0 - mix);
        return true;
    }

private:
    std::optional<StereoConvolver> convolver_;
    double size_, decay_, hold_;  // seconds
    float wet_ = 0.5f;
    float dry_ = 0.5f;
    std::array<float, kPiece> wet_left_{};
    std::array<float, kPiece> wet_right_{};
};

}  // namespace

std::unique_ptr<Insert> build_ir_reverb(std::string_view kind, const ParamMap& params) {
    if (kind == "ir-reverb") {
        // The room index rounds half up before its clamp, so 2.5 is room 3.
        const double room = std::clamp(std::floor(param(params, "ir", 1.0, -HUGE_VAL, HUGE_VAL) + 0.5), 0.0, 5.0);
        // Reading the value unbounded lets any value reach the clamp, so -0.7 rounds to -1 and
        // becomes room 0, and 9 becomes room 5.
        return configured(std::make_unique<IrReverbInsert>(static_cast<std::size_t>(room)),
                          {"wet", "dry", "predelay", "lowCut", "highCut"}, params);
    }
    if (kind == "gated-reverb") {
        // Size, decay and hold are read and clamped once here and have no keys afterwards, so only
        // mix is passed on to configured.
        return configured(std::make_unique<GatedReverbInsert>(param(params, "size", 1.6, 0.3, 4.0),
                                                              param(params, "decay", 1.2, 0.3, 4.0),
                                                              param(params, "hold", 0.18, 0.02, 1.0)),
                          {"mix"}, params);
    }
    // Any other kind gives no insert.
    return nullptr;
}

}  // namespace orvella::effects
