// "auto-filter": one low-pass, high-pass or band-pass biquad whose cut-off an LFO sweeps around
// a centre frequency, redesigned every frame. There is no dry signal. The first two channels
// are filtered; further channels pass unchanged.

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

// Only the first two channels get a filter state; any further channels pass unchanged.
constexpr std::size_t kChannels = 2;
constexpr double kLowestHz = 20.0;
constexpr double kHighestHz = 18000.0;

class AutoFilterInsert final : public Insert {
public:
    // Before any key is set, the defaults give a sweep of min(0.6 * 800, 800 - 20, 18000 - 800) =
    // 480 Hz.
    AutoFilterInsert() {
        lfo_.rate = 0.5;
        update_sweep();
    }

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        lfo_.prepare(sample_rate);
        states_ = {};
    }

    // Each frame reads the LFO, advances it, and redesigns one set of coefficients from cutoff = m
    // * sweep_hz_ + centre. Both channels share these coefficients but keep separate states. For
    // example, m = 1 gives 1280 Hz and m = -1 gives 320 Hz at the defaults.
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t channels = std::min(kChannels, buffer.channel_count());
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!(sample_rate_ > 0.0) || channels == 0 || start >= end) return;
        std::array<std::span<float>, kChannels> samples{};
        for (std::size_t c = 0; c < channels; ++c) samples[c] = buffer.channel_range_mut(c, start, frames);

        const auto centre = static_cast<float>(frequency_);
        const auto q = static_cast<double>(static_cast<float>(resonance_));
        for (std::size_t j = 0; j < end - start; ++j) {
            const auto m = static_cast<float>(lfo_.value());
            lfo_.advance();
            const float cutoff = m * sweep_hz_ + centre;
            coefficients_ = Coefficients::design(filter_type_, cutoff, q, 0.0, sample_rate_);
            for (std::size_t c = 0; c < channels; ++c) {
                samples[c][j] = dsp::tick_stage(states_[c], coefficients_, samples[c][j]);
            }
        }
    }

    // The coefficients are not reset because the next frame redesigns them anyway.
    void reset() override {
        lfo_.reset();
        states_ = {};
    }

    std::string_view name() const override { return "auto-filter"; }

    // Every accepted key recomputes the sweep, even those that do not affect it. Before prepare(),
    // "rate" reaches the LFO with a sample rate of 0.
    bool set_parameter(std::string_view key, double value) override {
        if (key == "type") {
            static constexpr std::array<FilterType, 3> kTypes{FilterType::LowPass, FilterType::HighPass,
                                                              FilterType::BandPass};
            // Rounded half up: 0.5 is already a high-pass, 1.5 a band-pass.
            filter_type_ = kTypes[static_cast<std::size_t>(std::floor(set_parameter_value(value, 0.0, 0.0, 2.0) + 0.5))];
        } else if (key == "frequency") {
            frequency_ = set_parameter_value(value, 800.0, kLowestHz, kHighestHz);
        } else if (key == "resonance") {
            resonance_ = set_parameter_value(value, 4.0, 0.0001, 30.0);
        } else if (key == "depth") {
            depth_ = set_parameter_value(value, 0.6, 0.0, 1.0);
        } else if (key == "rate") {
            lfo_.set_rate(set_parameter_value(value, 0.5, 0.0, 20.0), sample_rate_);
        } else {
            return false;
        }
        update_sweep();
        return true;
    }

private:
    // The sweep never takes the cut-off below 20 Hz or above 18 kHz.
    void update_sweep() {
        // The sweep is limited by depth, the distance down to 20 Hz and the distance up to 18 kHz.
        // For example, frequency 100 with depth 1 gives min(100, 80, 17900) = 80, so the cut-off
        // stays between 20 and 180 Hz for m between -1 and 1.
        const double room = std::min({depth_ * frequency_, frequency_ - kLowestHz, kHighestHz - frequency_});
        // A negative room is raised to 0, which leaves the cut-off fixed at the centre.
        sweep_hz_ = static_cast<float>(std::max(room, 0.0));
    }

    std::array<BiquadState, kChannels> states_{};
    double frequency_ = 800.0;
    double resonance_ = 4.0;
    double depth_ = 0.6;
    double sample_rate_ = 0.0;
    Coefficients coefficients_ = Coefficients::identity();
    dsp::Lfo lfo_;
    float sweep_hz_ = 0.0f;
    FilterType filter_type_ = FilterType::LowPass;
};

}  // namespace

// The kind is ignored: this builder always returns an auto-filter, with the listed keys applied
// through set_parameter.
std::unique_ptr<Insert> build_auto_filter(std::string_view, const ParamMap& params) {
    return configured(std::make_unique<AutoFilterInsert>(), {"type", "frequency", "resonance", "depth", "rate"},
                      params);
}

}  // namespace orvella::effects
