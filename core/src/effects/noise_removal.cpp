// "noise-removal": a repair chain for recorded speech or music, per channel: a high-pass for
// rumble, an optional hum notch, an optional click remover, and a spectral gate that follows the
// noise floor of every frequency bin. The filters run on the host's blocks; the last two stages
// need whole quanta and run behind a 128-frame quantum exchange. Settings are fixed at
// construction.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "builders.h"
#include "dsp/biquad.h"
#include "dsp/gate_channel.h"
#include "dsp/quantum_buffer.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::FilterType;
using dsp::GateChannel;
using dsp::QuantumBuffer;

constexpr double kDefaultReductionDb = 20.0;
// At this many dB of reduction the gate reaches its full depth.
constexpr double kFullReductionDb = 24.0;
constexpr double kDefaultHum = 60.0;
constexpr double kDefaultHighPass = 80.0;
constexpr float kClickStrength = 0.6f;
// 0.7 read as a resonance in dB (linear Q 1.08): a slightly peaked corner that cuts rumble
// steeply while lifting the band above it a little (half a decibel at 250 Hz).
constexpr double kHighPassResonanceDb = 0.7;
// Narrow enough to leave the music beside the hum alone.
constexpr double kNotchQ = 10.0;

bool switched_on(const ParamMap& params, std::string_view key) {
    const auto it = params.find(key);
    return it != params.end() && std::isfinite(it->second) && it->second != 0.0;
}

// The reduction in dB as a share of the full depth; the sign is ignored, so -30 asks for as much
// as 30.
float reduction_amount(const ParamMap& params) {
    double db = kDefaultReductionDb;
    if (const auto it = params.find("noiseReduction"); it != params.end() && std::isfinite(it->second)) db = it->second;
    return static_cast<float>(std::min(std::abs(db) / kFullReductionDb, 1.0));
}

class NoiseRemovalInsert final : public Insert {
public:
    explicit NoiseRemovalInsert(const ParamMap& params)
        : hum_on_(switched_on(params, "deHum")),
          hum_frequency_(hum_on_ ? param(params, "humFrequency", kDefaultHum, 20.0, 20000.0) : kDefaultHum),
          window_(GateChannel::analysis_window()),
          high_pass_frequency_(param(params, "highPassFilter", kDefaultHighPass, 20.0, 20000.0)),
          settings_{reduction_amount(params), switched_on(params, "deClick") ? kClickStrength : 0.0f} {}

    void prepare(double sample_rate, std::size_t) override {
        high_pass_ = Coefficients::design(FilterType::HighPass, static_cast<float>(high_pass_frequency_),
                                          kHighPassResonanceDb, 0.0, sample_rate);
        if (hum_on_) {
            notch_ = Coefficients::design(FilterType::Notch, static_cast<float>(hum_frequency_), kNotchQ, 0.0,
                                          sample_rate);
        }
        gates_ = std::make_unique<std::array<GateChannel, 2>>();
        reset();
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!gates_ || buffer.channel_count() == 0 || start >= end) return;
        const std::size_t channels = std::min<std::size_t>(buffer.channel_count(), 2);
        for (std::size_t c = 0; c < channels; ++c) {
            for (float& x : buffer.channel_range_mut(c, start, frames)) {
                x = dsp::tick_stage(high_pass_state_[c], high_pass_, x);
                if (hum_on_) x = dsp::tick_stage(notch_state_[c], notch_, x);
            }
        }
        for (std::size_t i = start; i < end; ++i) {
            if (!quantum_.exchange(buffer, i, channels)) continue;
            quantum_.output0 = quantum_.input0;
            (*gates_)[0].process(quantum_.output0, window_, settings_);
            if (channels == 2) {
                quantum_.output1 = quantum_.input1;
                (*gates_)[1].process(quantum_.output1, window_, settings_);
            }
        }
    }

    std::size_t latency_frames() const override { return GateChannel::kFrame + QuantumBuffer::kFrames; }

    void reset() override {
        for (BiquadState& s : high_pass_state_) s.clear();
        for (BiquadState& s : notch_state_) s.clear();
        if (gates_) {
            for (GateChannel& gate : *gates_) gate.reset();
        }
        quantum_.reset();
    }

    std::string_view name() const override { return "noise-removal"; }

private:
    bool hum_on_;
    double hum_frequency_;
    std::vector<float> window_;
    double high_pass_frequency_;
    Coefficients high_pass_;
    Coefficients notch_;
    std::array<BiquadState, 2> high_pass_state_{};
    std::array<BiquadState, 2> notch_state_{};
    std::unique_ptr<std::array<GateChannel, 2>> gates_;
    QuantumBuffer quantum_;
    dsp::GateSettings settings_;
};

}  // namespace

std::unique_ptr<Insert> build_noise_removal(std::string_view, const ParamMap& params) {
    return std::make_unique<NoiseRemovalInsert>(params);
}

}  // namespace orvella::effects
