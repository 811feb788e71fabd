// "vocal-tuning": automatic pitch correction for a monophonic voice. The audio passes through a
// 128-frame quantum exchange so that detection and shifting always see whole quanta, whatever
// the host's block size.

#include <algorithm>
#include <cmath>
#include <memory>

#include "builders.h"
#include "dsp/autotune.h"
#include "dsp/quantum_buffer.h"
#include "param_key.h"

namespace orvella::effects {

namespace {

using dsp::Autotune;
using dsp::QuantumBuffer;

constexpr double kDefaultRetune = 0.8;
constexpr double kDefaultStrength = 0.8;
// The quantum exchange plus the heads' minimum distance behind the write index.
constexpr std::size_t kFixedLatency = QuantumBuffer::kFrames + 2;

// Retune 1 corrects within 5 ms, retune 0 glides over 400 ms.
float retune_time_ms(double retune) { return static_cast<float>((1.0 - retune) * 395.0 + 5.0); }

// A value for an integer-valued key: clamped first, then rounded.
float whole(double value, double fallback, double hi) {
    return static_cast<float>(std::floor(ParamKey{fallback, 0.0, hi}.clamp(value) + 0.5));
}

class VocalTuningInsert final : public Insert {
public:
    void prepare(double sample_rate, std::size_t) override {
        // A rate too low for even a one-sample grain leaves the insert unprepared.
        if (dsp::AutotuneSizes::for_rate(sample_rate).grain == 0) {
            autotune_.reset();
        } else {
            autotune_ = std::make_unique<Autotune>(sample_rate);
        }
        quantum_.reset();
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        if (!autotune_ || buffer.channel_count() == 0) return;
        channels_ = std::min<std::size_t>(buffer.channel_count(), 2);
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        const dsp::AutotuneSettings settings{key_, scale_, strength_, retune_ms_, semitones_};
        for (std::size_t i = start; i < end; ++i) {
            if (!quantum_.exchange(buffer, i, channels_)) continue;
            quantum_.output0 = quantum_.input0;
            quantum_.output1 = quantum_.input1;
            autotune_->process(quantum_.output0, quantum_.output1, channels_, settings);
        }
    }

    std::size_t latency_frames() const override {
        return kFixedLatency + (autotune_ ? autotune_->sizes().grain / 2 : 0);
    }

    void reset() override {
        if (autotune_) autotune_->reset();
        quantum_.reset();
    }

    std::string_view name() const override { return "vocal-tuning"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "semitones") {
            semitones_ = static_cast<float>(ParamKey{0.0, -24.0, 24.0}.clamp(value));
        } else if (key == "pitchCorrection") {
            strength_ = static_cast<float>(ParamKey{kDefaultStrength, 0.0, 1.0}.clamp(value));
        } else if (key == "key") {
            key_ = whole(value, 0.0, 11.0);
        } else if (key == "scale") {
            scale_ = whole(value, 0.0, 4.0);
        } else if (key == "retune") {
            retune_ = ParamKey{kDefaultRetune, 0.0, 1.0}.clamp(value);
            retune_ms_ = retune_time_ms(retune_);
        } else {
            return false;
        }
        return true;
    }

private:
    double retune_ = kDefaultRetune;
    std::unique_ptr<Autotune> autotune_;
    QuantumBuffer quantum_;
    std::size_t channels_ = 1;
    float key_ = 0.0f;
    float scale_ = 0.0f;
    float strength_ = float(kDefaultStrength);
    float retune_ms_ = retune_time_ms(kDefaultRetune);
    float semitones_ = 0.0f;
};

}  // namespace

std::unique_ptr<Insert> build_vocal_tuning(std::string_view, const ParamMap& params) {
    return configured(std::make_unique<VocalTuningInsert>(), {"semitones", "pitchCorrection", "key", "scale", "retune"},
                      params);
}

}  // namespace orvella::effects
