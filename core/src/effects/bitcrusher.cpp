// "bitcrusher": amplitude quantisation through a table, sample-and-hold at a lower rate, and an
// optional double low-pass to tame the steps. There is no dry signal. The first two channels
// are crushed; further channels pass unchanged.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "builders.h"
#include "dsp/biquad.h"
#include "set_parameter_value.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::FilterType;

constexpr std::size_t kChannels = 2;
constexpr std::size_t kTablePoints = 65536;
constexpr double kDefaultHoldHz = 11025.0;
constexpr double kLowestHoldHz = 500.0;
constexpr double kSmallestStep = 0.01;
// At this cut-off the tone filter is left out altogether.
constexpr double kToneOffHz = 20000.0;
constexpr double kToneQ = static_cast<double>(0.707f);

// Rounding to 2^(bits - 1) steps per unit, looked up instead of computed per sample: entry i is
// the quantised value of the input 2i / 65535 - 1.
std::vector<float> quantiser_table(double bits) {
    const double steps = std::pow(2.0, bits - 1.0);
    std::vector<float> table(kTablePoints);
    for (std::size_t i = 0; i < kTablePoints; ++i) {
        const double input = 2.0 * static_cast<double>(i) / double(kTablePoints - 1) - 1.0;
        table[i] = static_cast<float>(std::clamp(std::floor(input * steps + 0.5) / steps, -1.0, 1.0));
    }
    return table;
}

std::optional<double> finite(std::optional<double> value) {
    return value && std::isfinite(*value) ? value : std::nullopt;
}

std::optional<double> map_value(const ParamMap& params, std::string_view key) {
    const auto it = params.find(key);
    return it == params.end() ? std::nullopt : finite(it->second);
}

class BitcrusherInsert final : public Insert {
public:
    BitcrusherInsert(double bits, std::optional<double> rate_override, std::optional<double> norm_freq, double tone)
        : rate_override_(rate_override), norm_freq_(norm_freq), table_(quantiser_table(bits)), tone_(tone) {}

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        if (sample_rate_ > 0.0) redesign();
        clear_signal_state();
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t channels = std::min(kChannels, buffer.channel_count());
        if (!(sample_rate_ > 0.0) || channels == 0 || start >= clamped_end(start, frames, buffer.frames())) return;
        const double step = step_ > 0.0 ? std::min(step_, 1.0) : kSmallestStep;
        const bool filtered = tone_ < kToneOffHz;
        for (std::size_t c = 0; c < channels; ++c) {
            double& phase = hold_phase_[c];
            float& held = held_[c];
            auto& states = states_[c];
            for (float& sample : buffer.channel_range_mut(c, start, frames)) {
                const float quantised = quantise(sample);
                phase += step;
                if (phase >= 1.0) {
                    held = quantised;
                    phase -= 1.0;
                }
                sample = filtered ? dsp::tick_stage(states[1], tone_coefficients_,
                                                    dsp::tick_stage(states[0], tone_coefficients_, held))
                                  : held;
            }
        }
    }

    void reset() override { clear_signal_state(); }

    std::string_view name() const override { return "bitcrusher"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "rate") {
            // A non-finite rate takes the override away: the hold rate falls back to the
            // construction's normalised rate or the default.
            rate_override_ = finite(value);
        } else if (key == "tone") {
            tone_ = set_parameter_value(value, kToneOffHz, 200.0, 20000.0);
        } else {
            return false;
        }
        if (sample_rate_ > 0.0) redesign();
        return true;
    }

private:
    // Every input is quantised, a non-finite one as silence: a NaN would otherwise read the
    // table's first entry and hold a full-scale -1.
    float quantise(float x) const {
        if (!std::isfinite(x)) x = 0.0f;
        const float pos = (x + 1.0f) * (0.5f * float(kTablePoints - 1));
        if (!(pos > 0.0f)) return table_.front();
        if (pos >= float(kTablePoints - 1)) return table_.back();
        const auto k = static_cast<std::size_t>(pos);
        return table_[k] + (table_[k + 1] - table_[k]) * (pos - static_cast<float>(k));
    }

    // Hold rate and tone filter for the current keys and sample rate.
    void redesign() {
        double target = rate_override_ ? *rate_override_ : norm_freq_ ? *norm_freq_ * sample_rate_ : kDefaultHoldHz;
        target = std::max(std::min(target, sample_rate_), kLowestHoldHz);
        const double step = std::max(target / sample_rate_, kSmallestStep);
        step_ = step > 1.0 ? 1.0 : static_cast<double>(static_cast<float>(step));
        tone_coefficients_ = Coefficients::design(FilterType::LowPass, tone_, kToneQ, 0.0, sample_rate_);
    }

    void clear_signal_state() {
        hold_phase_ = {1.0, 1.0};  // the first frame is captured at once
        held_ = {};
        states_ = {};
    }

    std::optional<double> rate_override_;  // hold rate in Hz
    std::optional<double> norm_freq_;      // hold rate as a share of the sample rate
    std::vector<float> table_;
    double tone_;
    double step_ = 0.0;  // hold phase per frame
    Coefficients tone_coefficients_ = Coefficients::identity();
    std::array<std::array<BiquadState, 2>, kChannels> states_{};
    std::array<double, kChannels> hold_phase_{1.0, 1.0};
    std::array<float, kChannels> held_{};
    double sample_rate_ = 0.0;
};

}  // namespace

std::unique_ptr<Insert> build_bitcrusher(std::string_view, const ParamMap& params) {
    const auto rate = map_value(params, "rate");
    // The normalised rate counts only when no rate in hertz is given.
    const auto norm_freq = rate ? std::nullopt : map_value(params, "normFreq");
    return std::make_unique<BitcrusherInsert>(param(params, "bits", 8.0, 1.0, 16.0), rate, norm_freq,
                                              param(params, "tone", kToneOffHz, 200.0, 20000.0));
}

}  // namespace orvella::effects
