// "distortion" and "saturation": the oversampled shaper with a curve of its own. The distortion
// picks one of four curve families at a drive and follows it with a tone low-pass and an output
// gain; the saturation is a fixed soft clip, optionally lopsided (which makes even harmonics and
// a DC offset, so a DC blocker follows it), mixed with the dry signal. Both shape the first two
// channels; further channels pass unchanged.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "builders.h"
#include "dsp/biquad.h"
#include "dsp/shaper4x.h"
#include "set_parameter_value.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::FilterType;
using dsp::Shaper4x;

// The distortion and saturation inserts shape at most this many channels, and their per-channel
// filter states are sized to match.
constexpr std::size_t kChannels = 2;
// The number of entries in each curve table; the saturation spreads inputs -1 to +1 evenly across
// them.
constexpr std::size_t kCurvePoints = 8192;

// These defaults serve both build_drive's reading of the parameter map and set_parameter's
// fallbacks, so a key gets the same default either way; 20 percent drive becomes 0.2 internally.
constexpr double kDefaultDrivePercent = 20.0;
constexpr double kDefaultTone = 0.5;
constexpr double kDefaultMode = 0.0;
constexpr double kDefaultOutput = 0.7;

// "tone" 0..1 spreads the cut-off geometrically over 1 kHz .. 20 kHz.
double tone_frequency(double tone) { return std::clamp(1000.0 * std::pow(20.0, tone), 20.0, 20000.0); }

// Rounds half away from zero and then clamps, so a mode of 1.5 selects family 2; set_parameter
// first limits mode to 0..3, so only four families can be chosen there.
std::uint8_t curve_family(double mode) { return static_cast<std::uint8_t>(std::clamp(std::round(mode), 0.0, 255.0)); }

class DistortionInsert final : public Insert {
public:
    // The arguments arrive already clamped by build_drive; a tone of 0.5, for example, becomes
    // 1000 * sqrt(20), about 4472 Hz.
    DistortionInsert(double drive_percent, double tone, double mode, double output)
        : drive_(drive_percent / 100.0),
          tone_hz_(tone_frequency(tone)),
          output_(static_cast<float>(output)),
          mode_(curve_family(mode)) {
        // The table must be sized before refill_curve, which writes as many points as the table
        // holds.
        shaper_.table.assign(kCurvePoints, 0.0f);
        refill_curve();
    }

    // Until this runs, prepared_ stays false and process leaves the buffer untouched; the tone
    // filter history is cleared so that no previous signal leaks in.
    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        redesign_tone();
        shaper_.prepare(sample_rate);
        tone_state_ = {};
        prepared_ = true;
    }

    // For each sample of the first one or two channels: shape it through the 4x shaper, run it
    // through the tone low-pass, then scale it by the output gain.
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t channels = std::min(kChannels, buffer.channel_count());
        if (!prepared_ || channels == 0 || start >= clamped_end(start, frames, buffer.frames())) return;
        for (std::size_t c = 0; c < channels; ++c) {
            BiquadState& tone_state = tone_state_[c];
            for (float& sample : buffer.channel_range_mut(c, start, frames)) {
                const float shaped = shaper_.process(c, sample);
                sample = dsp::tick_stage(tone_state, tone_, shaped) * output_;
            }
        }
    }

    // Clears the filter histories only; the curve and the coefficients are kept.
    void reset() override {
        shaper_.reset();
        tone_state_ = {};
    }

    std::string_view name() const override { return "distortion"; }

    // Drive and mode refill the whole curve at once; output takes effect from the next sample; an
    // unknown key returns false.
    bool set_parameter(std::string_view key, double value) override {
        if (key == "drive") {
            drive_ = set_parameter_value(value, kDefaultDrivePercent, 0.0, 100.0) / 100.0;
            refill_curve();
        } else if (key == "tone") {
            tone_hz_ = tone_frequency(set_parameter_value(value, kDefaultTone, 0.0, 1.0));
            // The history stays: a tone sweep while playing must not click.
            if (sample_rate_ > 0.0) redesign_tone();
        } else if (key == "mode") {
            // The value is clamped to 0..3 before rounding, so the family is always between 0 and
            // 3.
            mode_ = curve_family(set_parameter_value(value, kDefaultMode, 0.0, 3.0));
            refill_curve();
        } else if (key == "output") {
            output_ = static_cast<float>(set_parameter_value(value, kDefaultOutput, 0.0, 2.0));
        } else {
            return false;
        }
        return true;
    }

private:
    // Reads both mode_ and drive_, so it runs after either one changes.
    void refill_curve() { dsp::fill_distortion_curve(shaper_.table.data(), shaper_.table.size(), mode_, drive_); }
    void redesign_tone() { tone_ = Coefficients::design(FilterType::LowPass, tone_hz_, 0.707, 0.0, sample_rate_); }

    Shaper4x shaper_;
    double drive_;  // 0..1
    double sample_rate_ = 0.0;
    double tone_hz_;
    Coefficients tone_ = Coefficients::silent();
    std::array<BiquadState, kChannels> tone_state_{};
    float output_;
    std::uint8_t mode_;
    bool prepared_ = false;
};

// Drive, lopsidedness and mix are fixed when the insert is built; only the curve table, DC blocker
// and states change after that.
class SaturationInsert final : public Insert {
public:
    // Dry and wet weights add up to 1: a mix of 0.25 gives 0.75 dry.
    SaturationInsert(double drive, bool asymmetric, double mix)
        : mix_(static_cast<float>(mix)), dry_(static_cast<float>(1.0 - mix)), asymmetric_(asymmetric) {
        // The lopsided curve is shifted along its input so that it still passes through 0 at 0;
        // its ends are then no longer +-1, which is left as is.
        const double bias = asymmetric ? 0.12 : 0.0;
        // Guards against dividing by zero when the drive is 0; for drives from 1 to 20 the value
        // is at least tanh(1).
        const double norm = std::tanh(drive) != 0.0 ? std::tanh(drive) : 1.0;
        // Equals tanh((0 + bias) * drive), so an input of 0 maps to exactly 0. With drive 2 the
        // ends come out near +0.77 and -1.22.
        const double offset = asymmetric ? std::tanh(0.12 * drive) : 0.0;
        shaper_.table.resize(kCurvePoints);
        const double last = static_cast<double>(kCurvePoints - 1);
        for (std::size_t i = 0; i < kCurvePoints; ++i) {
            const double input = 2.0 * static_cast<double>(i) / last - 1.0;
            shaper_.table[i] = static_cast<float>((std::tanh((input + bias) * drive) - offset) / norm);
        }
    }

    void prepare(double sample_rate, std::size_t) override {
        shaper_.prepare(sample_rate);
        // The 10 Hz high-pass is designed even for the symmetric curve, but process applies it
        // only when the curve is lopsided.
        dc_ = Coefficients::design(FilterType::HighPass, 10.0, dsp::kCrossoverQ, 0.0, sample_rate);
        dc_state_ = {};
        prepared_ = true;
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t channels = std::min(kChannels, buffer.channel_count());
        if (!prepared_ || channels == 0 || start >= clamped_end(start, frames, buffer.frames())) return;
        for (std::size_t c = 0; c < channels; ++c) {
            BiquadState& dc_state = dc_state_[c];
            for (float& sample : buffer.channel_range_mut(c, start, frames)) {
                float shaped = shaper_.process(c, sample);
                if (asymmetric_) shaped = dsp::tick_stage(dc_state, dc_, shaped);
                // The dry part uses the unshaped input sample, so a mix of 1 leaves only the
                // shaped signal.
                sample = dry_ * sample + mix_ * shaped;
            }
        }
    }

    void reset() override {
        shaper_.reset();
        dc_state_ = {};
    }

    std::string_view name() const override { return "saturation"; }

private:
    Shaper4x shaper_;
    Coefficients dc_ = Coefficients::silent();
    std::array<BiquadState, kChannels> dc_state_{};
    float mix_;
    float dry_;
    bool asymmetric_;
    bool prepared_ = false;
};

}  // namespace

std::unique_ptr<Insert> build_drive(std::string_view kind, const ParamMap& params) {
    if (kind == "distortion") {
        return std::make_unique<DistortionInsert>(param(params, "drive", kDefaultDrivePercent, 0.0, 100.0),
                                                  param(params, "tone", kDefaultTone, 0.0, 1.0),
                                                  param(params, "mode", kDefaultMode, 0.0, 3.0),
                                                  param(params, "output", kDefaultOutput, 0.0, 2.0));
    }
    if (kind == "saturation") {
        // Mode is left unbounded and only compared with 1: 0.5 gives the symmetric curve, while 1
        // or 7 gives the lopsided one.
        constexpr double kUnbounded = HUGE_VAL;
        return std::make_unique<SaturationInsert>(param(params, "drive", 2.0, 1.0, 20.0),
                                                  param(params, "mode", 0.0, -kUnbounded, kUnbounded) >= 1.0,
                                                  param(params, "mix", 1.0, 0.0, 1.0));
    }
    // An unknown kind gives a null insert.
    return nullptr;
}

}  // namespace orvella::effects
