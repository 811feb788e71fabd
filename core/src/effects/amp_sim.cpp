// "amp-sim": a guitar amplifier in three stages. An oversampled waveshaper drives a lopsided tanh
// curve (the negative side softer and lower, as a real gain stage clips), a three-band tone stack
// shapes it, and a short synthesised loudspeaker-cabinet response colours it.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "builders.h"
#include "dsp/biquad.h"
#include "dsp/shaper4x.h"
#include "dsp/stereo_convolver.h"
#include "effects/impulse_responses.h"
#include "set_parameter_value.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::FilterType;
using dsp::StereoConvolver;

// Resolution of the drive curve: the constructor fills this many points spread evenly over inputs
// from -1 to 1.
constexpr std::size_t kCurvePoints = 8192;
// The buffer other_ is this long, so a block longer than this is handled in pieces. For example,
// 600 frames run as 256, 256 and 88.
constexpr std::size_t kPiece = 256;  // frames convolved at a time; longer calls run in pieces

class AmpSimInsert final : public Insert {
public:
    // Entry i holds the curve at p = (2i / 8191 - 1) * gain. With the default gain of 5, i = 8191
    // gives tanh(5) ≈ 1.0, while i = 0 gives 0.9 * tanh(-4) ≈ -0.9. So the negative side tops out
    // lower.
    AmpSimInsert(double gain, double presence) : presence_(presence) {
        shaper_.table.resize(kCurvePoints);
        for (std::size_t i = 0; i < kCurvePoints; ++i) {
            const double p = (2.0 * static_cast<double>(i) / static_cast<double>(kCurvePoints - 1) - 1.0) * gain;
            shaper_.table[i] = static_cast<float>(p >= 0.0 ? std::tanh(p) : 0.9 * std::tanh(0.8 * p));
        }
    }

    // sample_rate_ must be stored before retone(), which does nothing at a rate of 0. The cabinet
    // convolver is only built here, from presence_ and the new rate, so process() leaves audio
    // untouched until prepare() has run.
    void prepare(double sample_rate, std::size_t max_frames) override {
        sample_rate_ = sample_rate;
        shaper_.prepare(sample_rate);
        retone();
        states_ = {};
        convolver_.emplace(cabinet_impulse(0, presence_, sample_rate), cabinet_impulse(1, presence_, sample_rate),
                           sample_rate);
    }

    // Stereo: each channel runs through the shaper and tone stack, then through its own cabinet
    // response, then level_.
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!convolver_ || buffer.channel_count() == 0 || start >= end) return;
        const bool stereo = buffer.channel_count() >= 2;
        for (std::size_t from = start; from < end; from += kPiece) {
            const std::size_t n = std::min(kPiece, end - from);
            const std::span<float> left = buffer.channel_range_mut(0, from, n);
            if (stereo) {
                const std::span<float> right = buffer.channel_range_mut(1, from, n);
                amplify(left, 0);
                amplify(right, 1);
                convolver_->left().process(left, left);
                convolver_->right().process(right, right);
                for (std::size_t i = 0; i < n; ++i) {
                    left[i] = left[i] * level_;
                    right[i] = right[i] * level_;
                }
            } else {
                // One channel: the right response must read the shaped samples into other_ before
                // the left response overwrites them in place. The two results are then averaged.
                const std::span<float> other(other_.data(), n);
                amplify(left, 0);
                convolver_->right().process(left, other);
                convolver_->left().process(left, left);
                for (std::size_t i = 0; i < n; ++i) left[i] = ((left[i] + other[i]) * 0.5f) * level_;
            }
        }
    }

    // Clears the signal history but keeps the tone coefficients and the convolver's responses.
    void reset() override {
        shaper_.reset();
        states_ = {};
        if (convolver_) convolver_->clear();
    }

    std::string_view name() const override { return "amp-sim"; }

    // The three tone keys redesign the filters. Level only changes the output gain, so it returns
    // before retone(). For example, -6 dB gives 10^(-6/20) ≈ 0.501.
    bool set_parameter(std::string_view key, double value) override {
        if (key == "bass") {
            bass_db_ = set_parameter_value(value, 0.0, -12.0, 12.0);
        } else if (key == "mid") {
            mid_db_ = set_parameter_value(value, 0.0, -12.0, 12.0);
        } else if (key == "treble") {
            treble_db_ = set_parameter_value(value, 0.0, -12.0, 12.0);
        } else if (key == "level") {
            level_ = static_cast<float>(std::pow(10.0, set_parameter_value(value, 0.0, -24.0, 12.0) / 20.0));
            return true;
        } else {
            return false;
        }
        retone();
        return true;
    }

private:
    // Channel c through the shaper and the tone stack, in place.
    void amplify(std::span<float> samples, std::size_t c) {
        // Shaper, then bass, then mid, then treble, each stage with its own per-channel state.
        std::array<BiquadState, 3>& state = states_[c];
        for (float& x : samples) {
            // A non-finite shaper output is replaced before it reaches the biquads, whose state
            // would otherwise carry it into later samples.
            const float driven = dsp::finite_or_zero(shaper_.process(c, x));
            const float bass = dsp::tick_stage(state[0], bass_, driven);
            const float mid = dsp::tick_stage(state[1], mid_, bass);
            x = dsp::tick_stage(state[2], treble_, mid);
        }
    }

    void retone() {
        // Before prepare() the rate is 0, so keys set then are only stored and take effect at
        // prepare's retone().
        if (!(sample_rate_ > 0.0)) return;
        bass_ = Coefficients::design(FilterType::LowShelf, 120.0, 0.0, bass_db_, sample_rate_);
        mid_ = Coefficients::design(FilterType::Peaking, 800.0, static_cast<double>(0.8f), mid_db_, sample_rate_);
        treble_ = Coefficients::design(FilterType::HighShelf, 3200.0, 0.0, treble_db_, sample_rate_);
    }

    dsp::Shaper4x shaper_;
    std::optional<StereoConvolver> convolver_;
    double presence_;
    double bass_db_ = 0.0;
    double mid_db_ = 0.0;
    double treble_db_ = 0.0;
    Coefficients bass_ = Coefficients::identity();
    Coefficients mid_ = Coefficients::identity();
    Coefficients treble_ = Coefficients::identity();
    std::array<std::array<BiquadState, 3>, 2> states_{};  // per channel: bass, mid, treble
    double sample_rate_ = 0.0;
    float level_ = 1.0f;
    std::array<float, kPiece> other_{};  // the right convolution of a one-channel block
};

}  // namespace

// Gain shapes the curve and presence shapes the cabinet, and both are fixed at construction. The
// four listed keys are the ones set_parameter accepts.
std::unique_ptr<Insert> build_amp_sim(std::string_view kind, const ParamMap& params) {
    if (kind != "amp-sim") return nullptr;
    return configured(std::make_unique<AmpSimInsert>(param(params, "gain", 5.0, 1.0, 20.0),
                                                     param(params, "presence", 0.5, 0.0, 1.0)),
                      {"bass", "mid", "treble", "level"}, params);
}

}  // namespace orvella::effects
