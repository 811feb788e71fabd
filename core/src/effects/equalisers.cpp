// "eq", "filter", "tilt-eq" and "graphic-eq": inserts that are nothing but biquad filtering.
// "eq" and "filter" run one biquad per channel; "tilt-eq" and "graphic-eq" run a chain of bands.
// The first two channels are filtered; further channels pass unchanged.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "builders.h"
#include "dsp/biquad.h"
#include "param_key.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::FilterType;

constexpr std::size_t kChannels = 2;

constexpr ParamKey kEqFrequency{1000.0, 20.0, 20000.0};
constexpr ParamKey kQ{1.0, 0.0001, 1000.0};  // "eq"'s "q" and "filter"'s "resonance"
constexpr ParamKey kEqGain{0.0, -40.0, 40.0};
constexpr ParamKey kFilterType{0.0, 0.0, 3.0};
constexpr ParamKey kFilterFrequency{440.0, 20.0, 20000.0};
constexpr ParamKey kTilt{0.0, -12.0, 12.0};
constexpr ParamKey kTiltFrequency{700.0, 100.0, 5000.0};
constexpr ParamKey kBandGain{0.0, -12.0, 12.0};

// The frame range an insert works on: start .. min(start + frames, active frames).
struct FrameRange {
    std::size_t start;
    std::size_t count;
};
std::optional<FrameRange> frame_range(const AudioBuffer& buffer, std::size_t start, std::size_t frames) {
    const std::size_t end = clamped_end(start, frames, buffer.frames());
    if (start >= end) return std::nullopt;
    return FrameRange{start, end - start};
}

// One biquad stage over the range of the first `channels` channels (at most two), each with its
// own state. Two channels go in one pass: the independent recursions overlap in the pipeline.
void run_stage(AudioBuffer& buffer, FrameRange range, std::size_t channels, const Coefficients& k,
               BiquadState& left_state, BiquadState& right_state) {
    if (channels == kChannels) {
        const auto [left, right] = buffer.stereo_range_mut(range.start, range.count);
        for (std::size_t j = 0; j < left.size(); ++j) {
            left[j] = dsp::tick_stage(left_state, k, left[j]);
            right[j] = dsp::tick_stage(right_state, k, right[j]);
        }
    } else if (channels == 1) {
        for (float& sample : buffer.channel_range_mut(0, range.start, range.count))
            sample = dsp::tick_stage(left_state, k, sample);
    }
}

// One biquad per channel: "eq" (a peaking band) and "filter" (low-pass, high-pass, band-pass or
// notch). The kind name decides which keys set_parameter takes.
class BiquadInsert final : public Insert {
public:
    enum class Kind { Eq, Filter };

    BiquadInsert(Kind kind, FilterType type, double frequency, double q, double gain_db)
        : kind_(kind), frequency_(frequency), q_(q), gain_db_(gain_db), filter_type_(type) {}

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        redesign();
        states_.assign(kChannels, BiquadState{});
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const auto range = frame_range(buffer, start, frames);
        if (!range) return;
        const std::size_t channels = std::min(states_.size(), buffer.channel_count());
        if (channels == 0) return;  // not prepared, or no channel
        run_stage(buffer, *range, channels, coefficients_, states_[0], states_[1]);
    }

    void reset() override {
        for (BiquadState& state : states_) state.clear();
    }

    std::string_view name() const override { return kind_ == Kind::Eq ? "eq" : "filter"; }

    bool set_parameter(std::string_view key, double value) override {
        if (kind_ == Kind::Eq) {
            if (key == "frequency") {
                frequency_ = kEqFrequency.clamp(value);
            } else if (key == "q") {
                q_ = kQ.clamp(value);
            } else if (key == "gain") {
                gain_db_ = kEqGain.clamp(value);
            } else {
                return false;
            }
        } else {
            if (key == "type") {
                static constexpr std::array<FilterType, 4> kTypes{FilterType::LowPass, FilterType::HighPass,
                                                                  FilterType::BandPass, FilterType::Notch};
                filter_type_ = kTypes[static_cast<std::size_t>(std::floor(kFilterType.clamp(value)))];
            } else if (key == "frequency") {
                frequency_ = kFilterFrequency.clamp(value);
            } else if (key == "resonance") {
                q_ = kQ.clamp(value);
            } else {
                return false;
            }
        }
        if (sample_rate_ > 0.0) redesign();
        return true;
    }

private:
    void redesign() { coefficients_ = Coefficients::design(filter_type_, frequency_, q_, gain_db_, sample_rate_); }

    std::vector<BiquadState> states_;  // one per channel; empty until prepare
    Kind kind_;
    double frequency_;
    double q_;  // "q" of "eq", "resonance" of "filter"
    double gain_db_;
    Coefficients coefficients_ = Coefficients::silent();
    double sample_rate_ = 0.0;
    FilterType filter_type_;
};

struct EqBand {
    double frequency;
    double q;
    FilterType filter_type;
    double gain_db;
};

// The "graphic-eq" band index after "band": an optional plus, then decimal digits only.
std::optional<std::size_t> band_index(std::string_view key) {
    constexpr std::string_view kPrefix = "band";
    if (!key.starts_with(kPrefix)) return std::nullopt;
    std::string_view digits = key.substr(kPrefix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;  // too large for 64 bits
    return static_cast<std::size_t>(index);
}

// A chain of bands per channel: "tilt-eq" (a low and a high shelf around one pivot) and
// "graphic-eq" (ten peaking bands).
class BiquadChainInsert final : public Insert {
public:
    enum class Kind { Tilt, Graphic };

    BiquadChainInsert(Kind kind, std::vector<EqBand> bands) : bands_(std::move(bands)), kind_(kind) {}

    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        coefficients_.resize(bands_.size());
        for (std::size_t k = 0; k < bands_.size(); ++k) redesign(k);
        states_.assign(kChannels, std::vector<BiquadState>(bands_.size()));
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const auto range = frame_range(buffer, start, frames);
        if (!range) return;
        const std::size_t channels = std::min(states_.size(), buffer.channel_count());
        if (channels == 0) return;  // not prepared, or no channel
        // Band by band over the block: each stage sees exactly the rounded output of the one
        // before, as it would sample by sample.
        for (std::size_t k = 0; k < bands_.size(); ++k)
            run_stage(buffer, *range, channels, coefficients_[k], states_[0][k], states_[1][k]);
    }

    void reset() override {
        for (auto& channel : states_) {
            for (BiquadState& state : channel) state.clear();
        }
    }

    std::string_view name() const override { return kind_ == Kind::Tilt ? "tilt-eq" : "graphic-eq"; }

    bool set_parameter(std::string_view key, double value) override {
        if (kind_ == Kind::Tilt) {
            if (key == "tilt") {
                const double tilt = kTilt.clamp(value);
                bands_[0].gain_db = -tilt;
                bands_[1].gain_db = tilt;
            } else if (key == "frequency") {
                const double frequency = kTiltFrequency.clamp(value);
                bands_[0].frequency = frequency;
                bands_[1].frequency = frequency;
            } else {
                return false;
            }
            redesign_all();
            return true;
        }
        const auto index = band_index(key);
        if (!index || *index >= bands_.size()) return false;
        bands_[*index].gain_db = kBandGain.clamp(value);
        if (sample_rate_ > 0.0) redesign(*index);
        return true;
    }

private:
    void redesign(std::size_t k) {
        const EqBand& band = bands_[k];
        coefficients_[k] = Coefficients::design(band.filter_type, band.frequency, band.q, band.gain_db, sample_rate_);
    }
    void redesign_all() {
        if (!(sample_rate_ > 0.0)) return;
        for (std::size_t k = 0; k < bands_.size(); ++k) redesign(k);
    }

    std::vector<EqBand> bands_;
    std::vector<Coefficients> coefficients_;          // one per band; empty until prepare
    std::vector<std::vector<BiquadState>> states_;  // [channel][band]; empty until prepare
    Kind kind_;
    double sample_rate_ = 0.0;
};

}  // namespace

std::unique_ptr<Insert> build_equaliser(std::string_view kind, const ParamMap& params) {
    if (kind == "eq") {
        return configured(std::make_unique<BiquadInsert>(BiquadInsert::Kind::Eq, FilterType::Peaking, 1000.0, 1.0, 0.0),
                          {"frequency", "q", "gain"}, params);
    }
    if (kind == "filter") {
        return configured(
            std::make_unique<BiquadInsert>(BiquadInsert::Kind::Filter, FilterType::LowPass, 440.0, 1.0, 0.0),
            {"type", "frequency", "resonance"}, params);
    }
    if (kind == "tilt-eq") {
        std::vector<EqBand> bands{{700.0, 1.0, FilterType::LowShelf, 0.0}, {700.0, 1.0, FilterType::HighShelf, 0.0}};
        return configured(std::make_unique<BiquadChainInsert>(BiquadChainInsert::Kind::Tilt, std::move(bands)),
                          {"tilt", "frequency"}, params);
    }
    if (kind == "graphic-eq") {
        std::vector<EqBand> bands;
        for (double frequency : {31.0, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0}) {
            bands.push_back({frequency, 1.4, FilterType::Peaking, 0.0});
        }
        return configured(std::make_unique<BiquadChainInsert>(BiquadChainInsert::Kind::Graphic, std::move(bands)),
                          {"band0", "band1", "band2", "band3", "band4", "band5", "band6", "band7", "band8", "band9"},
                          params);
    }
    return nullptr;
}

}  // namespace orvella::effects
