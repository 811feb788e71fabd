// "pitch-shift": transposes one or two channels by up to two octaves either way. By default it
// runs on the live pitch stretcher, fed in fixed 128-frame quanta so that every stretcher call
// has the same size; its low-latency mode (chosen at construction) runs on the engine's own
// phase vocoder instead. Further channels pass unchanged.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "builders.h"
#include "dsp/pitch_shifter.h"
#include "dsp/quantum_buffer.h"
#include "orvella/stretch/live.h"

namespace orvella::effects {

namespace {

using dsp::PitchShifter;
using dsp::QuantumBuffer;
using stretch::Live;

// Twenty-four semitones is two octaves in either direction.
constexpr double kMaxSemitones = 24.0;
// Partials transposed above 8 kHz are handled as noise by the stretcher.
constexpr double kTonalityLimitHz = 8000.0;

// A non-finite value means no shift; anything else is clamped, so 30 becomes 24.
float semitones_value(double value) {
    if (!std::isfinite(value)) return 0.0f;
    return static_cast<float>(std::clamp(value, -kMaxSemitones, kMaxSemitones));
}

// Holds the stretcher, its quantum exchange and one quantum of output per channel. tonality_limit
// is 8 kHz as a fraction of the sample rate; at 48 kHz that is about 0.167.
struct LiveEngine {
    Live live;
    QuantumBuffer quantum;
    float tonality_limit;
    std::array<float, QuantumBuffer::kFrames> out0{}, out1{};
};

class PitchShiftInsert final : public Insert {
public:
    // Only the settings are stored here; the engine is built in prepare, once the sample rate is
    // known.
    PitchShiftInsert(float semitones, bool low_latency) : semitones_(semitones), low_latency_(low_latency) {}

    // Each call builds a new engine and drops the old one with its state. If Live::create fails,
    // the monostate leaves audio untouched and reports zero latency. The live engine is always
    // created for two channels.
    void prepare(double sample_rate, std::size_t) override {
        if (low_latency_) {
            engine_ = std::make_unique<PitchShifter>(semitones_);
        } else if (std::optional<Live> live = Live::create(2, sample_rate)) {
            engine_ = std::make_unique<LiveEngine>(
                LiveEngine{std::move(*live), QuantumBuffer{}, static_cast<float>(kTonalityLimitHz / sample_rate)});
        } else {
            engine_ = std::monostate{};
        }
    }

    // With the monostate, or before prepare, neither branch runs and the buffer passes through
    // unchanged.
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        if (buffer.channel_count() == 0) return;
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (auto* live = std::get_if<std::unique_ptr<LiveEngine>>(&engine_)) {
            run_live(**live, buffer, start, end);
        } else if (auto* shifter = std::get_if<std::unique_ptr<PitchShifter>>(&engine_)) {
            run_shifter(**shifter, buffer, start, end);
        }
    }

    std::size_t latency_frames() const override {
        if (const auto* live = std::get_if<std::unique_ptr<LiveEngine>>(&engine_)) {
            // The reported latency is the stretcher's own latency plus one 128-frame quantum of
            // the exchange.
            return (*live)->live.latency() + QuantumBuffer::kFrames;
        }
        if (std::holds_alternative<std::unique_ptr<PitchShifter>>(engine_)) return PitchShifter::kLatency;
        return 0;
    }

    // The engine kind and its transpose stay as they are; only their signal state and quantum
    // position are cleared.
    void reset() override {
        if (auto* live = std::get_if<std::unique_ptr<LiveEngine>>(&engine_)) {
            (*live)->live.reset();
            (*live)->quantum.reset();
        } else if (auto* shifter = std::get_if<std::unique_ptr<PitchShifter>>(&engine_)) {
            (*shifter)->reset();
        }
    }

    std::string_view name() const override { return "pitch-shift"; }

    // Only "semitones" can change live. The low-latency choice is fixed, because prepare reads it
    // when picking the engine.
    bool set_parameter(std::string_view key, double value) override {
        if (key != "semitones") return false;
        semitones_ = semitones_value(value);
        // The live engine picks the value up at its next quantum.
        if (auto* shifter = std::get_if<std::unique_ptr<PitchShifter>>(&engine_)) (*shifter)->set_semitones(semitones_);
        return true;
    }

private:
    // Each frame goes through the exchange. Only when it reports a full quantum is that quantum
    // sent through the stretcher, and the result is stored in the quantum's outputs.
    void run_live(LiveEngine& engine, AudioBuffer& buffer, std::size_t start, std::size_t end) {
        const std::size_t channels = std::min<std::size_t>(buffer.channel_count(), 2);
        const std::span<float> ch0 = buffer.channel_mut(0);
        // For a mono buffer the second span is empty and the exchange is told there is one
        // channel.
        const std::span<float> ch1 = channels == 2 ? buffer.channel_mut(1) : std::span<float>();
        QuantumBuffer& q = engine.quantum;
        for (std::size_t i = start; i < end; ++i) {
            if (!q.exchange(ch0, ch1, i, channels)) continue;
            // Setting the transpose before every quantum is what lets a set_parameter change take
            // effect at the next quantum boundary.
            engine.live.set_transpose(semitones_, engine.tonality_limit, false);
            // The stretcher always has two inputs, so a mono buffer feeds channel 0 to both.
            const std::span<const float> inputs[] = {q.input0, channels == 2 ? q.input1 : q.input0};
            const std::span<float> outputs[] = {engine.out0, engine.out1};
            engine.live.process(inputs, outputs);
            q.output0 = engine.out0;
            q.output1 = engine.out1;
        }
    }

    static void run_shifter(PitchShifter& shifter, AudioBuffer& buffer, std::size_t start, std::size_t end) {
        const std::span<float> left = buffer.channel_mut(0);
        if (buffer.channel_count() == 1) {
            // A mono sample is given to both sides of the shifter, and only the first result is
            // kept.
            for (std::size_t i = start; i < end; ++i) left[i] = shifter.tick(left[i], left[i]).first;
            return;
        }
        const std::span<float> right = buffer.channel_mut(1);
        for (std::size_t i = start; i < end; ++i) std::tie(left[i], right[i]) = shifter.tick(left[i], right[i]);
    }

    // The monostate covers both the state before the first prepare and a failed live creation.
    std::variant<std::monostate, std::unique_ptr<LiveEngine>, std::unique_ptr<PitchShifter>> engine_;
    float semitones_;
    bool low_latency_;  // fixed at construction
};

}  // namespace

std::unique_ptr<Insert> build_pitch_shift(std::string_view, const ParamMap& params) {
    const auto found = params.find("lowLatency");
    // Any finite non-zero value selects the low-latency engine; absent or non-finite values leave
    // it off.
    const bool low_latency = found != params.end() && std::isfinite(found->second) && found->second != 0.0;
    double semitones = 0.0;
    // The raw value may be non-finite; semitones_value turns that into 0.
    if (const auto it = params.find("semitones"); it != params.end()) semitones = it->second;
    return std::make_unique<PitchShiftInsert>(semitones_value(semitones), low_latency);
}

}  // namespace orvella::effects
