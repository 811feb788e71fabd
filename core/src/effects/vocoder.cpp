// "vocoder": a 16-band channel vocoder. The processed buffer is the carrier; the key buffer (a
// voice, usually) is the modulator, whose band envelopes shape the carrier's bands. Without a
// key the modulator is silent, so only the dry share of the input remains.

#include <array>
#include <cmath>
#include <span>

#include "builders.h"
#include "dsp/biquad.h"
#include "param_key.h"

namespace orvella::effects {

namespace {

constexpr std::size_t kBands = 16;
// The four highest bands carry the sibilants; "sibilance" lifts them.
constexpr std::size_t kFirstSibilantBand = 12;
// Band-pass quality: narrow enough to keep neighbouring bands apart, wide enough that 16
// bands cover 120 Hz .. 8 kHz without gaps.
constexpr double kBandQ = 4.0;
constexpr double kAttackSeconds = 0.002;

constexpr double kDefaultWet = 1.0;
constexpr double kDefaultDry = 0.0;
constexpr double kDefaultRelease = 0.012;
constexpr double kDefaultSibilance = 0.5;
constexpr double kDefaultMakeupDb = 14.0;

// Centre of band j: logarithmically spaced from 120 Hz to 8 kHz.
double band_centre(std::size_t j) { return 120.0 * std::pow(66.66666666666667, double(j) / 15.0); }

// One band-pass on one signal. The design has b1 = 0, so the filter needs x2 but never x1's term.
struct Band {
    dsp::Coefficients k;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double tick(double x) {
        const double y = k.b2 * x2 + k.b0 * x - k.a1 * y1 - k.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void clear() { x1 = x2 = y1 = y2 = 0.0; }
};

double finite_or_zero(double x) { return std::isfinite(x) ? x : 0.0; }

class VocoderInsert final : public Insert {
public:
    void prepare(double sample_rate, std::size_t) override {
        sample_rate_ = sample_rate;
        for (std::size_t j = 0; j < kBands; ++j) {
            // The band-pass design falls back to silence for a centre at or above half the
            // sample rate: at low rates the top bands would otherwise get unstable filters and
            // turn the output to NaN for good.
            const auto k = dsp::Coefficients::design(dsp::FilterType::BandPass, band_centre(j), kBandQ, 0.0, sample_rate);
            carrier_[j] = Band{k};
            modulator_[j] = Band{k};
        }
        envelopes_.fill(0.0f);
        attack_ = std::exp(-1.0 / (kAttackSeconds * sample_rate));
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        run(buffer, nullptr, start, frames);
    }

    void process_keyed(AudioBuffer& buffer, const AudioBuffer& key, std::size_t start, std::size_t frames) override {
        run(buffer, &key, start, frames);
    }

    bool takes_key_input() const override { return true; }

    void reset() override {
        for (Band& b : carrier_) b.clear();
        for (Band& b : modulator_) b.clear();
        envelopes_.fill(0.0f);
    }

    std::string_view name() const override { return "vocoder"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "wet") {
            wet_ = static_cast<float>(ParamKey{kDefaultWet, 0.0, 1.0}.clamp(value));
        } else if (key == "dry") {
            dry_ = static_cast<float>(ParamKey{kDefaultDry, 0.0, 1.0}.clamp(value));
        } else if (key == "release") {
            release_ = static_cast<float>(ParamKey{kDefaultRelease, 0.001, 0.2}.clamp(value));
        } else if (key == "sibilance") {
            sibilance_ = static_cast<float>(ParamKey{kDefaultSibilance, 0.0, 1.0}.clamp(value));
        } else if (key == "makeup") {
            makeup_db_ = ParamKey{kDefaultMakeupDb, 0.0, 36.0}.clamp(value);
            makeup_gain_ = static_cast<float>(std::pow(10.0, makeup_db_ / 20.0));
        } else {
            return false;
        }
        return true;
    }

private:
    // The key is read at the same frame indices as the buffer; frames beyond its end count as
    // silence.
    void run(AudioBuffer& buffer, const AudioBuffer* key, std::size_t start, std::size_t frames) {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (start >= end || !(sample_rate_ > 0.0) || buffer.channel_count() == 0) return;
        const double release = std::exp(-1.0 / (sample_rate_ * double(release_)));
        const double sibilant_boost = 1.0 + 1.8 * double(sibilance_);
        const bool stereo = buffer.channel_count() >= 2;
        std::span<float> left = buffer.channel_mut(0);
        std::span<float> right = stereo ? buffer.channel_mut(1) : left;
        const bool keyed = key != nullptr && key->channel_count() > 0;

        for (std::size_t i = start; i < end; ++i) {
            const double m = keyed ? modulator_sample(*key, i) : 0.0;
            const float l_in = left[i];
            const float r_in = right[i];
            const double c = (finite_or_zero(l_in) + finite_or_zero(r_in)) * 0.5;

            double sum = 0.0;
            for (std::size_t j = 0; j < kBands; ++j) {
                const double d = std::abs(modulator_[j].tick(m));
                const double e = envelopes_[j];
                const double coefficient = d > e ? attack_ : release;
                envelopes_[j] = static_cast<float>(e * coefficient + (1.0 - coefficient) * d);
                const double z = carrier_[j].tick(c);
                sum += double(envelopes_[j]) * z * (j >= kFirstSibilantBand ? sibilant_boost : 1.0);
            }

            const float l_dry = std::isnan(l_in) ? 0.0f : l_in;
            left[i] = static_cast<float>(double(l_dry) * dry_ + sum * wet_) * makeup_gain_;
            if (stereo) {
                // A silent or broken right channel takes the left's dry signal, so a mono source
                // on a stereo track keeps its dry share on both sides.
                const float r_dry = (r_in == 0.0f || std::isnan(r_in)) ? l_dry : r_in;
                right[i] = static_cast<float>(double(r_dry) * dry_ + sum * wet_) * makeup_gain_;
            }
        }
    }

    static double modulator_sample(const AudioBuffer& key, std::size_t i) {
        if (i >= key.frames()) return 0.0;
        const double first = finite_or_zero(key.channel(0)[i]);
        if (key.channel_count() < 2) return first;
        return (first + finite_or_zero(key.channel(1)[i])) * 0.5;
    }

    std::array<Band, kBands> carrier_{};
    std::array<Band, kBands> modulator_{};
    std::array<float, kBands> envelopes_{};
    double makeup_db_ = kDefaultMakeupDb;
    double attack_ = 0.0;
    double sample_rate_ = 0.0;
    float wet_ = float(kDefaultWet);
    float dry_ = float(kDefaultDry);
    float release_ = float(kDefaultRelease);
    float sibilance_ = float(kDefaultSibilance);
    float makeup_gain_ = static_cast<float>(std::pow(10.0, kDefaultMakeupDb / 20.0));
};

}  // namespace

std::unique_ptr<Insert> build_vocoder(std::string_view, const ParamMap& params) {
    return configured(std::make_unique<VocoderInsert>(), {"wet", "dry", "release", "sibilance", "makeup"}, params);
}

}  // namespace orvella::effects
