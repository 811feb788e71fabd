// "glue-compressor", "opto-compressor" and "multiband-compressor": voicings of the engine's
// Compressor. Each takes its keys when built and afterwards through set_parameter, and reports
// its compressors' look-ahead as latency.

#include <algorithm>
#include <array>
#include <cmath>

#include "builders.h"
#include "dsp/biquad.h"
#include "dsp/compressor.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::Compressor;

// A parameter value as a key takes it: non-finite means the key's default; then clamped.
double key_value(double value, double fallback, double lo, double hi) {
    // A non-finite value is swapped for the default before clamping: a NaN passed through std::max
    // would come out as lo, giving the bottom of the range instead of the key's default.
    if (!std::isfinite(value)) value = fallback;
    // Clamps to lo..hi, so a threshold of -80 with the range -60..0 becomes -60, and +inf becomes
    // hi.
    return std::min(hi, std::max(lo, value));
}

// Linear gain of a make-up setting in dB, worked out in double precision.
float db_to_gain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// One bus compressor with a gentle default curve and narrower ranges than "compressor".
class GlueInsert final : public Insert {
public:
    // The arguments run threshold, knee, ratio, attack, release and make-up gain, so the defaults
    // are -18 dB, a 12 dB knee, 2:1, 20 ms, 300 ms and +2 dB (about 1.26 linear).
    GlueInsert() : compressor_("glue-compressor", -18.0, 12.0, 2.0, 0.02, 0.3, db_to_gain(2.0)) {}

    // The compressor alone decides the look-ahead and hence the latency reported below.
    void prepare(double sample_rate, std::size_t max_frames) override { compressor_.prepare(sample_rate, max_frames); }
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        compressor_.process(buffer, start, frames);
    }
    std::size_t latency_frames() const override { return compressor_.latency_frames(); }
    void reset() override { compressor_.reset(); }
    std::string_view name() const override { return "glue-compressor"; }

    // Each accepted key returns true, and an unknown key returns false with nothing changed.
    bool set_parameter(std::string_view key, double value) override {
        if (key == "threshold") {
            threshold_db_ = key_value(value, -18.0, -60.0, 0.0);
        } else if (key == "knee") {
            knee_db_ = key_value(value, 12.0, 0.0, 40.0);
        } else if (key == "ratio") {
            ratio_ = key_value(value, 2.0, 1.5, 10.0);
        } else if (key == "attack") {
            attack_s_ = key_value(value, 0.02, 0.005, 0.1);
        } else if (key == "release") {
            release_s_ = key_value(value, 0.3, 0.05, 1.0);
        } else if (key == "makeupGain") {
            // Make-up gain does not touch the curve or the timing, so it returns before the resend
            // below.
            compressor_.set_makeup(db_to_gain(key_value(value, 2.0, -24.0, 24.0)));
            return true;
        } else {
            return false;
        }
        // Any curve or timing key resends all five stored values, so changing one key also
        // reapplies the others as they are held in the members.
        compressor_.set_curve(threshold_db_, knee_db_, ratio_);
        compressor_.set_times(attack_s_, release_s_);
        return true;
    }

private:
    Compressor compressor_;
    // These five start equal to the constructor's curve and times, so the first resend changes
    // only the key just set.
    double threshold_db_ = -18.0;
    double knee_db_ = 12.0;
    double ratio_ = 2.0;
    double attack_s_ = 0.02;
    double release_s_ = 0.3;
};

// Two compressors in series, a fast gentle one and a slow one, steered together by a threshold
// and an amount.
class OptoInsert final : public Insert {
public:
    // The two stages run in series: stage1 is faster (10 ms / 80 ms) with unity make-up, and
    // stage2 is slower (50 ms / 600 ms) and carries +3 dB.
    OptoInsert()
        : stage1_("opto-compressor", -20.0, 10.0, 1.8, 0.01, 0.08, 1.0f),
          stage2_("opto-compressor", -16.0, 14.0, 1.5, 0.05, 0.6, db_to_gain(3.0)) {
        // With the default threshold -20 and amount 3, this gives stage1 -20 dB at 1.8:1 and
        // stage2 -16 dB at 1.5:1, the same curves the constructor set.
        retune();
    }

    void prepare(double sample_rate, std::size_t max_frames) override {
        stage1_.prepare(sample_rate, max_frames);
        stage2_.prepare(sample_rate, max_frames);
    }
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        // Order matters: stage2 detects on the output of stage1, not on the dry input.
        stage1_.process(buffer, start, frames);
        stage2_.process(buffer, start, frames);
    }
    // Both stages delay the same signal one after the other, so their look-aheads add.
    std::size_t latency_frames() const override { return stage1_.latency_frames() + stage2_.latency_frames(); }
    void reset() override {
        stage1_.reset();
        stage2_.reset();
    }
    std::string_view name() const override { return "opto-compressor"; }

    bool set_parameter(std::string_view key, double value) override {
        if (key == "threshold") {
            threshold_db_ = key_value(value, -20.0, -60.0, 0.0);
            retune();
        } else if (key == "amount") {
            amount_ = key_value(value, 3.0, 1.0, 10.0);
            retune();
        } else if (key == "makeupGain") {
            // Only stage2 carries make-up gain; stage1 stays at unity.
            stage2_.set_makeup(db_to_gain(key_value(value, 3.0, -24.0, 24.0)));
        } else {
            return false;
        }
        return true;
    }

private:
    void retune() {
        // The amount scales both ratios. For example, amount 10 gives 6:1 and 5:1, while amount 1
        // gives 0.6 and 0.5, which are both clamped up to 1:1.
        stage1_.set_curve(threshold_db_, 10.0, std::clamp(amount_ * 0.6, 1.0, 20.0));
        // Stage2 sits 4 dB above stage1. A threshold of 0 would put it at +4, which is clamped
        // back to 0, so at that setting both stages share one threshold.
        stage2_.set_curve(std::clamp(threshold_db_ + 4.0, -60.0, 0.0), 14.0, std::clamp(amount_ * 0.5, 1.0, 20.0));
    }

    Compressor stage1_;
    Compressor stage2_;
    double threshold_db_ = -20.0;
    double amount_ = 3.0;
};

// Three bands split by Linkwitz-Riley crossovers (two crossover stages each), one compressor per
// band. The upper split works on what the lower split passed upwards, and the low band goes
// through the all-pass of the upper split, so with the compressors idle the bands add back to
// the input with a flat magnitude for any two crossovers: splitting the input independently at
// each crossover notches the sum deeply when the crossovers are close together.
class MultibandInsert final : public Insert {
public:
    MultibandInsert(double low_crossover, double high_crossover)
        : compressors_{Compressor("multiband-compressor", -24.0, kKneeDb, 3.0, 0.01, 0.2, 1.0f),
                       Compressor("multiband-compressor", -20.0, kKneeDb, 3.0, 0.005, 0.12, 1.0f),
                       Compressor("multiband-compressor", -18.0, kKneeDb, 3.0, 0.002, 0.08, 1.0f)},
          low_crossover_(low_crossover),
          high_crossover_(high_crossover) {
        // This pushes the default thresholds and ratios to the three compressors, with the shared
        // knee.
        for (std::size_t band = 0; band < kBands; ++band) sync_band(band);
    }

    // Coefficients depend on the sample rate, so they are designed only here and stay identity
    // until the first prepare.
    void prepare(double sample_rate, std::size_t max_frames) override {
        low_split_low_ = Coefficients::crossover_low(low_crossover_, sample_rate);
        low_split_high_ = Coefficients::crossover_high(low_crossover_, sample_rate);
        high_split_low_ = Coefficients::crossover_low(high_crossover_, sample_rate);
        high_split_high_ = Coefficients::crossover_high(high_crossover_, sample_rate);
        high_split_all_pass_ = Coefficients::crossover_all_pass(high_crossover_, sample_rate);
        // Clearing the filter states drops the ringing left from the previous sample rate.
        states_ = {};
        const std::size_t n = std::max<std::size_t>(1, max_frames);
        // Each band buffer holds at least one frame, so the chunk size used by process is never
        // zero.
        for (AudioBuffer& band : bands_) band = AudioBuffer(kChannels, n);
        for (Compressor& compressor : compressors_) compressor.prepare(sample_rate, max_frames);
        prepared_ = true;
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!prepared_ || buffer.channel_count() == 0 || start >= end) return;
        // The band buffers' capacity is the prepared frame count, so longer host blocks run in
        // pieces of that size.
        const std::size_t chunk = bands_[0].capacity();
        for (std::size_t from = start; from < end; from += chunk) {
            process_chunk(buffer, from, std::min(chunk, end - from));
        }
    }

    // The latency reported is that of the low band's compressor.
    std::size_t latency_frames() const override { return compressors_[0].latency_frames(); }

    void reset() override {
        states_ = {};
        for (Compressor& compressor : compressors_) compressor.reset();
    }

    std::string_view name() const override { return "multiband-compressor"; }

    bool set_parameter(std::string_view key, double value) override {
        static constexpr std::array<std::string_view, kBands> kThresholdKeys{"lowThreshold", "midThreshold",
                                                                            "highThreshold"};
        static constexpr std::array<std::string_view, kBands> kRatioKeys{"lowRatio", "midRatio", "highRatio"};
        static constexpr std::array<double, kBands> kDefaultThresholds{-24.0, -20.0, -18.0};
        // A key is first matched against the per-band threshold and ratio names, and each match
        // updates only its own band.
        for (std::size_t band = 0; band < kBands; ++band) {
            if (key == kThresholdKeys[band]) {
                thresholds_[band] = key_value(value, kDefaultThresholds[band], -60.0, 0.0);
                sync_band(band);
                return true;
            }
            if (key == kRatioKeys[band]) {
                // Every band's ratio defaults to 3:1 and is clamped to 1..20.
                ratios_[band] = key_value(value, 3.0, 1.0, 20.0);
                sync_band(band);
                return true;
            }
        }
        if (key == "makeupGain") {
            // Converts dB to linear gain and keeps a fixed 1/1.5 factor. For example, 0 dB gives
            // about 0.667, the initial value, and +6 dB gives about 1.33.
            output_gain_ = static_cast<float>(std::pow(10.0, key_value(value, 0.0, -24.0, 24.0) / 20.0) / 1.5);
            return true;
        }
        return false;
    }

private:
    static constexpr std::size_t kBands = 3;
    static constexpr std::size_t kChannels = 2;
    static constexpr double kKneeDb = 6.0;

    // Per channel, in signal order.
    struct ChannelStates {
        std::array<BiquadState, 2> low_split_low;
        std::array<BiquadState, 2> low_split_high;
        std::array<BiquadState, 2> high_split_low;
        std::array<BiquadState, 2> high_split_high;
        BiquadState high_split_all_pass;  // on the low band
    };

    // Runs x through stage 0 and then stage 1, both with the same coefficients but each with its
    // own state.
    static float two_stages(std::array<BiquadState, 2>& states, const Coefficients& k, float x) {
        return dsp::tick_stage(states[1], k, dsp::tick_stage(states[0], k, x));
    }

    // Thresholds reaching here are already within -60..0 from set_parameter, so the wider clamp
    // here leaves them unchanged.
    void sync_band(std::size_t band) {
        compressors_[band].set_curve(std::clamp(thresholds_[band], -100.0, 0.0), kKneeDb,
                                     std::clamp(ratios_[band], 1.0, 20.0));
    }

    void process_chunk(AudioBuffer& buffer, std::size_t from, std::size_t count) {
        for (AudioBuffer& band : bands_) band.set_frames(count);
        // A mono buffer feeds both band channels, so the detectors see what stereo would give.
        const std::span<const float> sources[kChannels] = {
            buffer.channel_range_mut(0, from, count),
            buffer.channel_range_mut(buffer.channel_count() > 1 ? 1 : 0, from, count)};
        // Both band channels are always filled, even for a mono buffer.
        const std::span<float> low[kChannels] = {bands_[0].channel_mut(0), bands_[0].channel_mut(1)};
        const std::span<float> mid[kChannels] = {bands_[1].channel_mut(0), bands_[1].channel_mut(1)};
        const std::span<float> high[kChannels] = {bands_[2].channel_mut(0), bands_[2].channel_mut(1)};
        // Both channels in one pass: their independent recursions overlap in the pipeline.
        for (std::size_t j = 0; j < count; ++j) {
            for (std::size_t k = 0; k < kChannels; ++k) {
                ChannelStates& s = states_[k];
                const float x = dsp::finite_or_zero(sources[k][j]);
                const float below = two_stages(s.low_split_low, low_split_low_, x);
                const float above = two_stages(s.low_split_high, low_split_high_, x);
                // The low band passes through the upper split's all-pass, which matches its phase
                // to the mid and high bands derived from "above".
                low[k][j] = dsp::tick_stage(s.high_split_all_pass, high_split_all_pass_, below);
                // The mid and high bands both come from what the lower split passed upwards, not
                // from the raw input.
                mid[k][j] = two_stages(s.high_split_low, high_split_low_, above);
                high[k][j] = two_stages(s.high_split_high, high_split_high_, above);
            }
        }
        // Each band's compressor works on its own two-channel buffer, so a loud band does not pull
        // down the others.
        for (std::size_t band = 0; band < kBands; ++band) compressors_[band].process(bands_[band], 0, count);

        // Only channels present in the host buffer are written back; for mono, band channel 1 is
        // computed but discarded.
        for (std::size_t k = 0; k < std::min(kChannels, buffer.channel_count()); ++k) {
            const std::span<float> out = buffer.channel_range_mut(k, from, count);
            const std::span<const float> low = bands_[0].channel(k);
            const std::span<const float> mid = bands_[1].channel(k);
            const std::span<const float> high = bands_[2].channel(k);
            // Sums the three bands and then applies the output gain, so makeupGain scales the
            // whole mix after compression.
            for (std::size_t j = 0; j < count; ++j) out[j] = ((mid[j] + low[j]) + high[j]) * output_gain_;
        }
    }

    std::array<Compressor, kBands> compressors_;  // low, mid, high
    std::array<AudioBuffer, kBands> bands_;       // two channels each, empty until prepare
    // The crossovers are fixed when the insert is built; set_parameter has no key for them, and
    // prepare designs from these values.
    double low_crossover_;
    double high_crossover_;
    std::array<double, kBands> thresholds_{-24.0, -20.0, -18.0};
    std::array<double, kBands> ratios_{3.0, 3.0, 3.0};
    Coefficients low_split_low_ = Coefficients::identity();
    Coefficients low_split_high_ = Coefficients::identity();
    Coefficients high_split_low_ = Coefficients::identity();
    Coefficients high_split_high_ = Coefficients::identity();
    Coefficients high_split_all_pass_ = Coefficients::identity();
    std::array<ChannelStates, kChannels> states_{};
    // This equals the makeupGain formula at 0 dB.
    float output_gain_ = static_cast<float>(1.0 / 1.5);
    bool prepared_ = false;
};

}  // namespace

// Picks the voicing by kind. Each key list names only keys that the chosen insert's set_parameter
// accepts.
std::unique_ptr<Insert> build_compressor_voicing(std::string_view kind, const ParamMap& params) {
    if (kind == "glue-compressor") {
        return configured(std::make_unique<GlueInsert>(),
                          {"threshold", "ratio", "attack", "release", "knee", "makeupGain"}, params);
    }
    if (kind == "opto-compressor") {
        return configured(std::make_unique<OptoInsert>(), {"threshold", "amount", "makeupGain"}, params);
    }
    if (kind == "multiband-compressor") {
        const double low = param(params, "lowCrossover", 200.0, 40.0, 1000.0);
        // The lower limit of highCrossover follows the chosen low crossover, keeping the two
        // splits apart. A low crossover of 200 Hz gives a floor of 300 Hz; 1000 Hz gives 1500 Hz.
        const double high = param(params, "highCrossover", 3000.0, 1.5 * low, 16000.0);
        return configured(std::make_unique<MultibandInsert>(low, high),
                          {"lowThreshold", "lowRatio", "midThreshold", "midRatio", "highThreshold", "highRatio",
                           "makeupGain"},
                          params);
    }
    // Any other kind yields nullptr.
    return nullptr;
}

}  // namespace orvella::effects
