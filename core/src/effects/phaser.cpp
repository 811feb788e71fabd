// "phaser": a chain of all-pass stages whose centre frequencies one LFO sweeps together, with
// the chain's output fed back into its input 128 frames later, mixed with the dry signal. The
// first two channels are phased; further channels pass unchanged.

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "builders.h"
#include "dsp/biquad.h"
#include "dsp/lfo.h"
#include "set_parameter_value.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::FilterType;

// Only the first two channels are phased; the per-channel filter states and feedback rings are
// sized by this count.
constexpr std::size_t kChannels = 2;
// Sizes the coefficient and state arrays; stage_count clamps the requested stage count to it, so
// the stage loops in process never leave those arrays.
constexpr std::size_t kMaxStages = 12;
// The feedback re-enters this many frames after it was produced, whatever the sample rate.
constexpr std::size_t kFeedbackFrames = 128;

// Stage centres 250 x 1.55^k, as 32-bit floats.
constexpr std::array<float, kMaxStages> kStageHz{250.0f,          387.5f,         600.625f,          930.96875f,
                                                 1443.0015869140625f, 2236.65234375f, 3466.811279296875f,
                                                 5373.5576171875f, 8329.013671875f, 12909.9716796875f,
                                                 20010.45703125f,  31016.20703125f};
// The stages' q, as the 32-bit control value it is.
constexpr double kStageQ = static_cast<double>(0.7f);

// These four defaults serve both build_phaser and set_parameter, so a construction-time value and
// a later value fall back to the same default.
constexpr double kDefaultRate = 0.5;
constexpr double kDefaultDepth = 0.5;
constexpr double kDefaultFeedback = 0.3;
constexpr double kDefaultWet = 0.5;

// Every stage shares one LFO, so the notches move in step. Each channel keeps its own filter
// states and feedback ring, while the coefficients are shared and recomputed on every frame.
class PhaserInsert final : public Insert {
public:
    // The sweep width is 900 Hz times depth; depth 0.5 gives 450 Hz. Dry is the complement of wet,
    // so wet 0.3 leaves 0.7 dry.
    PhaserInsert(std::size_t stages, double rate, double depth, double feedback, double wet)
        : stages_(stages),
          depth_(depth),
          sweep_hz_(static_cast<float>(900.0 * depth)),
          feedback_(static_cast<float>(feedback)),
          wet_(static_cast<float>(wet)),
          dry_(static_cast<float>(1.0 - wet)) {
        lfo_.rate = rate;
    }

    // The LFO rate stored by the constructor is only turned into per-sample steps here. Process
    // does nothing until this has run once.
    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        lfo_.prepare(sample_rate);
        clear_signal_state();
        prepared_ = true;
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t channels = std::min(kChannels, buffer.channel_count());
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!prepared_ || channels == 0 || start >= end) return;
        std::array<std::span<float>, kChannels> samples{};
        // The span is taken over frames, but the frame loop below stops at end - start, so only
        // the clamped range is touched.
        for (std::size_t c = 0; c < channels; ++c) samples[c] = buffer.channel_range_mut(c, start, frames);

        for (std::size_t j = 0; j < end - start; ++j) {
            // The LFO is read before it advances, so the first frame after prepare or reset uses
            // the LFO's starting value.
            const auto m = static_cast<float>(lfo_.value());
            lfo_.advance();
            // A stage swept to 0 Hz or below comes out of the design as the identity.
            for (std::size_t s = 0; s < stages_; ++s) {
                // For example, with depth 0.5 and m at 0.5, stage 0 sits at 250 + 450 x 0.5 = 475
                // Hz.
                const float f = kStageHz[s] + sweep_hz_ * m;
                coefficients_[s] = Coefficients::design(FilterType::AllPass, f, kStageQ, 0.0, sample_rate_);
            }
            for (std::size_t c = 0; c < channels; ++c) {
                float& sample = samples[c][j];
                const float x = sample;
                // This slot was written kFeedbackFrames frames ago and is read before it is
                // overwritten. The index is shared by both channels and moves only once per frame.
                float& memory = feedback_memory_[c][feedback_index_];
                // At zero feedback the ring is neither added nor written, so earlier contents stay
                // in it until clear_signal_state runs.
                float y = feedback_ > 0.0f ? x + memory : x;
                for (std::size_t s = 0; s < stages_; ++s) y = dsp::tick_stage(states_[c][s], coefficients_[s], y);
                // The stored value is the chain output scaled by feedback, taken before the
                // dry/wet mix. Because the all-pass chain has unit magnitude, the 0.9 cap keeps
                // the loop gain below one.
                if (feedback_ > 0.0f) memory = feedback_ * y;
                // With wet 0.5 this is 0.5 x + 0.5 y, where the all-pass phase shifts cancel some
                // frequencies.
                sample = dry_ * x + wet_ * y;
            }
            feedback_index_ = (feedback_index_ + 1) % kFeedbackFrames;
        }
    }

    // Keeps the sample rate, stage count and parameters; only the LFO position and signal memory
    // start over.
    void reset() override {
        lfo_.reset();
        clear_signal_state();
    }

    std::string_view name() const override { return "phaser"; }

    // Rate, depth, feedback and wet can change while running; the stage count is fixed at
    // construction. Any other key returns false.
    bool set_parameter(std::string_view key, double value) override {
        if (key == "rate") {
            // The LFO is given sample_rate_, which stays 0 until prepare has run.
            lfo_.set_rate(set_parameter_value(value, kDefaultRate, 0.01, 20.0), sample_rate_);
        } else if (key == "depth") {
            depth_ = set_parameter_value(value, kDefaultDepth, 0.0, 1.0);
            sweep_hz_ = static_cast<float>(900.0 * depth_);
        } else if (key == "feedback") {
            feedback_ = static_cast<float>(set_parameter_value(value, kDefaultFeedback, 0.0, 0.9));
        } else if (key == "wet") {
            const double wet = set_parameter_value(value, kDefaultWet, 0.0, 1.0);
            wet_ = static_cast<float>(wet);
            dry_ = static_cast<float>(1.0 - wet);
        } else {
            return false;
        }
        return true;
    }

private:
    void clear_signal_state() {
        for (auto& channel : states_) channel = {};
        for (auto& memory : feedback_memory_) memory = {};
        feedback_index_ = 0;
    }

    dsp::Lfo lfo_;
    std::size_t stages_;
    double depth_;
    double sample_rate_ = 0.0;
    std::array<Coefficients, kMaxStages> coefficients_{};
    std::array<std::array<BiquadState, kMaxStages>, kChannels> states_{};
    std::array<std::array<float, kFeedbackFrames>, kChannels> feedback_memory_{};
    std::size_t feedback_index_ = 0;
    float sweep_hz_;
    float feedback_;
    float wet_;
    float dry_;
    bool prepared_ = false;
};

// "stages" rounds to an even count of 2 to 12.
std::size_t stage_count(double stages) {
    // Halves round up: 5 gives 2 x floor(3.0) = 6, 3 gives 4, 4.9 gives 4, and 0 or 13 clamp to 2
    // or 12.
    return static_cast<std::size_t>(std::clamp(2.0 * std::floor(stages / 2.0 + 0.5), 2.0, double(kMaxStages)));
}

}  // namespace

std::unique_ptr<Insert> build_phaser(std::string_view, const ParamMap& params) {
    constexpr double kUnbounded = HUGE_VAL;
    // Stages are read with no bounds, so any finite value reaches stage_count, which does all the
    // rounding and clamping.
    return std::make_unique<PhaserInsert>(stage_count(param(params, "stages", 4.0, -kUnbounded, kUnbounded)),
                                          param(params, "rate", kDefaultRate, 0.01, 20.0),
                                          param(params, "depth", kDefaultDepth, 0.0, 1.0),
                                          param(params, "feedback", kDefaultFeedback, 0.0, 0.9),
                                          param(params, "wet", kDefaultWet, 0.0, 1.0));
}

}  // namespace orvella::effects
