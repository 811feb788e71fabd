// Level-dependent inserts that need no compressor: "expander" (downward expansion below a
// threshold), "transient-shaper" (gain from how far a fast envelope runs ahead of or behind a slow
// one) and "dynamic-eq" (peaking bands whose gain follows the level inside the band). Each works
// on the first two channels and leaves the buffer alone until prepared with a rate above 0.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "builders.h"
#include "dsp/biquad.h"
#include "dsp/peaking_designer.h"
#include "dsp/smoothing.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::FilterType;

constexpr std::size_t kChannels = 2;

// A value as a key takes it: non-finite means the key's default; then clamped.
double key_value(double value, double fallback, double lo, double hi) {
    if (!std::isfinite(value)) value = fallback;
    return std::clamp(value, lo, hi);
}

double as_float(double value) { return static_cast<double>(static_cast<float>(value)); }

double peak_follow(double envelope, double x, double attack_coef, double release_coef) {
    const double level = std::fabs(x);
    const double k = envelope < level ? attack_coef : release_coef;
    return (1.0 - k) * level + k * envelope;
}

// Runs `each(sample, channel)` over the first two channels of a frame range.
template <typename PerSample>
void for_each_sample(AudioBuffer& buffer, std::size_t start, std::size_t frames, PerSample&& each) {
    const std::size_t channels = std::min(kChannels, buffer.channel_count());
    const std::size_t end = clamped_end(start, frames, buffer.frames());
    if (start >= end) return;
    for (std::size_t c = 0; c < channels; ++c)
        for (float& sample : buffer.channel_range_mut(c, start, end - start)) sample = each(sample, c);
}

// Downward expansion: below the threshold every dB the level falls takes ratio - 1 dB more away,
// down to a floor of 60 dB.
class ExpanderInsert final : public Insert {
public:
    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        if (sample_rate_ > 0.0) update_coefficients();
        envelope_ = {};
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        if (!(sample_rate_ > 0.0)) return;
        for_each_sample(buffer, start, frames, [&](float sample, std::size_t c) {
            const double g = std::isfinite(sample) ? double(sample) : 0.0;
            envelope_[c] = peak_follow(envelope_[c], g, attack_coef_, release_coef_);
            const double level = 20.0 * std::log10(envelope_[c] + 1e-9);
            double gain_db = level < threshold_db_ ? (level - threshold_db_) * (ratio_ - 1.0) : 0.0;
            gain_db = std::max(gain_db, -60.0);
            return static_cast<float>(std::pow(10.0, gain_db / 20.0) * g);
        });
    }

    void reset() override { envelope_ = {}; }

    std::string_view name() const override { return "expander"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "threshold") {
            threshold_db_ = as_float(key_value(value, -40.0, -100.0, 0.0));
        } else if (key == "ratio") {
            ratio_ = as_float(key_value(value, 2.0, 1.0, 20.0));
        } else if (key == "attack") {
            attack_s_ = as_float(key_value(value, 0.005, 0.0001, 1.0));
        } else if (key == "release") {
            release_s_ = as_float(key_value(value, 0.1, 0.001, 2.0));
        } else {
            return false;
        }
        if (sample_rate_ > 0.0) update_coefficients();
        return true;
    }

private:
    void update_coefficients() {
        attack_coef_ = dsp::peak_follower_coef(attack_s_, sample_rate_, 0.0001);
        release_coef_ = dsp::peak_follower_coef(release_s_, sample_rate_, 0.001);
    }

    std::array<double, kChannels> envelope_{};
    double threshold_db_ = -40.0;
    double ratio_ = 2.0;
    double attack_s_ = as_float(0.005);
    double release_s_ = as_float(0.1);
    double attack_coef_ = 0.0;
    double release_coef_ = 0.0;
    double sample_rate_ = 0.0;
};

// Two envelopes of one signal, 1 ms and 80 ms: on an onset the fast one runs ahead and "attack"
// scales the boost (or cut); on a decay it falls behind and "sustain" does. A steady signal keeps
// both envelopes together and passes nearly untouched.
class TransientInsert final : public Insert {
public:
    TransientInsert(double attack, double sustain) : attack_(attack), sustain_(sustain) {}

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        fast_coef_ = std::exp(-1.0 / (0.001 * sample_rate));
        slow_coef_ = std::exp(-1.0 / (0.08 * sample_rate));
        reset();
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        if (!(sample_rate_ > 0.0)) return;
        for_each_sample(buffer, start, frames, [&](float sample, std::size_t c) {
            const double x = std::isfinite(sample) ? double(sample) : 0.0;
            fast_[c] = (1.0 - fast_coef_) * std::fabs(x) + fast_coef_ * fast_[c];
            slow_[c] = (1.0 - slow_coef_) * std::fabs(x) + slow_coef_ * slow_[c];
            const double d = (fast_[c] - slow_[c]) / (slow_[c] + 1e-6);
            const double amount = d > 0.0 ? attack_ : sustain_;
            const double gain = std::clamp(1.0 + std::min(std::fabs(d), 4.0) * amount * 0.5, 0.05, 4.0);
            return static_cast<float>(gain * x);
        });
    }

    void reset() override {
        fast_ = {};
        slow_ = {};
    }

    std::string_view name() const override { return "transient-shaper"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "attack") {
            attack_ = as_float(key_value(value, 0.0, -1.0, 1.0));
        } else if (key == "sustain") {
            sustain_ = as_float(key_value(value, 0.0, -1.0, 1.0));
        } else {
            return false;
        }
        return true;
    }

private:
    std::array<double, kChannels> fast_{};
    std::array<double, kChannels> slow_{};
    double attack_;
    double sustain_;
    double fast_coef_ = 0.0;
    double slow_coef_ = 0.0;
    double sample_rate_ = 0.0;
};

struct DynamicBand {
    double frequency;     // Hz
    double q;             // linear
    double gain_db;       // static gain
    double threshold_db;
    double ratio;
    double attack_s;
    double release_s;
    double direction;     // +1 cuts above the threshold, -1 boosts above it
};

constexpr std::size_t kMaxBands = 8;

// Without configured bands: four cutting bands from lows to air.
constexpr std::array<DynamicBand, 4> kBuiltInBands{{
    {80.0, 0.9, 0.0, -24.0, 3.0, 0.01, 0.18, 1.0},
    {400.0, 1.2, 0.0, -22.0, 2.5, 0.008, 0.16, 1.0},
    {2500.0, 1.4, 0.0, -22.0, 2.5, 0.005, 0.12, 1.0},
    {9000.0, 1.0, 0.0, -24.0, 3.0, 0.003, 0.1, 1.0},
}};

// Each band: a band-pass detector on the running signal drives a peak follower; the level above
// the threshold, scaled by the ratio, moves a peaking filter at the band's frequency. The band's
// envelope is shared by both channels, so the stereo image stays put.
class DynamicEqInsert final : public Insert {
public:
    DynamicEqInsert(const std::vector<DynamicBand>& bands, double mix) : band_count_(bands.size()) {
        std::copy(bands.begin(), bands.end(), bands_.begin());
        set_mix(mix);
        last_gain_.fill(std::numeric_limits<float>::quiet_NaN());
    }

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        for (std::size_t j = 0; j < band_count_; ++j) {
            DynamicBand& band = bands_[j];
            detector_[j] = Coefficients::design(FilterType::BandPass, as_float(band.frequency), as_float(band.q), 0.0,
                                                sample_rate);
            bells_[j] = dsp::PeakingDesigner(as_float(band.frequency), as_float(band.q), sample_rate);
            attack_coef_[j] = dsp::peak_follower_coef(as_float(band.attack_s), sample_rate, 0.0001);
            release_coef_[j] = dsp::peak_follower_coef(as_float(band.release_s), sample_rate, 0.001);
            band.gain_db = as_float(band.gain_db);
            band.threshold_db = as_float(band.threshold_db);
            band.ratio = as_float(band.ratio);
            // A hair under the linear threshold: far enough that no rounding in the dB form can
            // put a level below it over the threshold.
            surely_below_[j] = std::pow(10.0, band.threshold_db / 20.0) * (1.0 - 1e-9);
        }
        reset();
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!(sample_rate_ > 0.0) || buffer.channel_count() == 0 || start >= end) return;
        if (buffer.channel_count() >= 2) {
            const auto [left, right] = buffer.stereo_range_mut(start, end - start);
            for (std::size_t i = 0; i < left.size(); ++i) process_frame(left[i], right[i], true);
        } else {
            for (float& sample : buffer.channel_range_mut(0, start, end - start)) {
                float unused = sample;
                process_frame(sample, unused, false);
            }
        }
    }

    void reset() override {
        envelope_.fill(0.0);
        last_gain_.fill(std::numeric_limits<float>::quiet_NaN());
        for (auto& band : detector_states_) band = {};
        for (auto& band : eq_states_) band = {};
    }

    std::string_view name() const override { return "dynamic-eq"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key != "mix") return false;
        set_mix(key_value(value, 1.0, 0.0, 1.0));
        return true;
    }

private:
    void set_mix(double mix) {
        wet_ = static_cast<float>(mix);
        dry_ = static_cast<float>(1.0 - mix);
    }

    void process_frame(float& left_io, float& right_io, bool stereo) {
        const float in_left = left_io;
        const float in_right = stereo ? right_io : left_io;
        float left = in_left;
        float right = in_right;
        for (std::size_t j = 0; j < band_count_; ++j) {
            const DynamicBand& band = bands_[j];
            double detected = dsp::tick_stage(detector_states_[j][0], detector_[j], left);
            if (stereo) detected = 0.5 * (detected + double(dsp::tick_stage(detector_states_[j][1], detector_[j], right)));
            envelope_[j] = peak_follow(envelope_[j], detected, attack_coef_[j], release_coef_[j]);

            double dynamic = 0.0;
            // Clearly below the threshold the band rests; only near or above it is the level in dB
            // worth a logarithm.
            const double level = envelope_[j] + 1e-9;
            if (!(level < surely_below_[j])) {
                const double over = 20.0 * std::log10(level) - band.threshold_db;
                if (over > 0.0) {
                    dynamic = over * (1.0 - 1.0 / std::max(band.ratio, 1.001));
                    if (band.direction >= 0.0) dynamic = -dynamic;
                }
            }
            const float target = static_cast<float>(std::clamp(dynamic + band.gain_db, -40.0, 40.0));
            // NaN (not designed yet) never compares equal, so the first frame designs.
            if (!(target == last_gain_[j])) {
                eq_[j] = bells_[j].design(target);
                last_gain_[j] = target;
            }
            left = dsp::tick_stage(eq_states_[j][0], eq_[j], left);
            if (stereo) right = dsp::tick_stage(eq_states_[j][1], eq_[j], right);
        }
        if (dry_ > 0.0f) {
            left = left * wet_ + in_left * dry_;
            right = right * wet_ + in_right * dry_;
        }
        left_io = left;
        if (stereo) right_io = right;
    }

    std::array<DynamicBand, kMaxBands> bands_{};
    std::array<std::array<BiquadState, kChannels>, kMaxBands> detector_states_{};
    std::array<std::array<BiquadState, kChannels>, kMaxBands> eq_states_{};
    std::array<Coefficients, kMaxBands> detector_{};
    std::array<double, kMaxBands> attack_coef_{};
    std::array<double, kMaxBands> release_coef_{};
    std::array<Coefficients, kMaxBands> eq_{};
    std::array<dsp::PeakingDesigner, kMaxBands> bells_{};  // each band's peaking design at its frequency
    std::array<double, kMaxBands> surely_below_{};  // linear levels certainly under each threshold
    std::array<double, kMaxBands> envelope_{};  // one per band, shared by both channels
    std::array<float, kMaxBands> last_gain_{};  // the gain eq_ was designed for; NaN: not yet
    std::size_t band_count_;
    double sample_rate_ = 0.0;
    float wet_ = 1.0f;
    float dry_ = 0.0f;
};

// The configured bands: "dynamicBands.count" entries (at most 64 looked at), of which the first
// eight with a non-zero "enabled" are taken. Without a usable count, the built-in four.
std::vector<DynamicBand> dynamic_bands(const ParamMap& params) {
    const auto count = params.find("dynamicBands.count");
    if (count == params.end() || !std::isfinite(count->second) || count->second < 1.0) {
        return {kBuiltInBands.begin(), kBuiltInBands.end()};
    }
    const auto entries = static_cast<std::size_t>(std::min(count->second, 64.0));
    std::vector<DynamicBand> bands;
    for (std::size_t i = 0; i < entries && bands.size() < kMaxBands; ++i) {
        const std::string prefix = "dynamicBands." + std::to_string(i) + ".";
        auto key = [&](std::string_view field) { return prefix + std::string(field); };
        const auto enabled = params.find(key("enabled"));
        if (enabled == params.end() || enabled->second == 0.0) continue;
        const auto mode = params.find(key("mode"));
        bands.push_back({
            param(params, key("frequency"), 1000.0, 20.0, 20000.0),
            param(params, key("q"), 1.0, 0.0001, 1000.0),
            param(params, key("gainDb"), 0.0, -40.0, 40.0),
            param(params, key("thresholdDb"), -24.0, -100.0, 0.0),
            param(params, key("ratio"), 2.0, 1.001, 100.0),
            param(params, key("attack"), 0.01, 0.0001, 1.0),
            param(params, key("release"), 0.15, 0.001, 5.0),
            mode != params.end() && mode->second > 0.0 ? 1.0 : -1.0,
        });
    }
    return bands;
}

}  // namespace

std::unique_ptr<Insert> build_expander(std::string_view kind, const ParamMap& params) {
    if (kind == "expander") {
        return configured(std::make_unique<ExpanderInsert>(), {"threshold", "ratio", "attack", "release"}, params);
    }
    if (kind == "transient-shaper") {
        return std::make_unique<TransientInsert>(as_float(param(params, "attack", 0.0, -1.0, 1.0)),
                                                 as_float(param(params, "sustain", 0.0, -1.0, 1.0)));
    }
    if (kind == "dynamic-eq") {
        return std::make_unique<DynamicEqInsert>(dynamic_bands(params), param(params, "mix", 1.0, 0.0, 1.0));
    }
    return nullptr;
}

}  // namespace orvella::effects
