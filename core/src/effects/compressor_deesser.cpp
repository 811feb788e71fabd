// "compressor" (the Compressor block by itself) and "de-esser": a band split at a frequency
// whose upper band alone goes through a compressor before the bands are added back.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "builders.h"
#include "dsp/biquad.h"
#include "dsp/compressor.h"

namespace orvella::effects {

namespace {

using dsp::BiquadState;
using dsp::Coefficients;
using dsp::Compressor;

// The de-esser's look-ahead compressor delays the sibilant band. The low band is delayed by
// the same amount, so the two bands meet again in time and their sum stays the plain band
// split; the insert reports that delay as its latency. Its compressor runs without automatic
// make-up: a de-esser only ever takes sibilance away.
class DeEsserInsert final : public Insert {
public:
    DeEsserInsert(double threshold_db, double amount, double frequency)
        : compressor_("de-esser", threshold_db, 2.0, amount, 0.001, 0.05, 1.0f), frequency_(frequency) {
        compressor_.set_auto_makeup_enabled(false);
    }

    void prepare(double sample_rate, std::size_t max_frames) override {
        low_ = Coefficients::crossover_low(frequency_, sample_rate);
        high_ = Coefficients::crossover_high(frequency_, sample_rate);
        for (auto& channel : low_states_) channel = {};
        for (auto& channel : high_states_) channel = {};

        const std::size_t n = std::max<std::size_t>(1, max_frames);
        low_scratch_.assign(kChannels, std::vector<float>(n, 0.0f));
        work_mono_ = AudioBuffer(1, n);
        work_stereo_ = AudioBuffer(2, n);

        compressor_.prepare(sample_rate, max_frames);
        low_delay_.assign(kChannels, std::vector<float>(compressor_.lookahead(), 0.0f));
        low_delay_index_ = 0;
        prepared_ = true;
    }

    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        const std::size_t channels = std::min(kChannels, buffer.channel_count());
        const std::size_t end = clamped_end(start, frames, buffer.frames());
        if (!prepared_ || channels == 0 || start >= end) return;
        // Blocks longer than the prepared size run in prepared-size pieces.
        const std::size_t chunk = low_scratch_[0].size();
        for (std::size_t from = start; from < end; from += chunk) {
            process_chunk(buffer, channels, from, std::min(chunk, end - from));
        }
    }

    std::size_t latency_frames() const override { return compressor_.latency_frames(); }

    void reset() override {
        for (auto& channel : low_states_) channel = {};
        for (auto& channel : high_states_) channel = {};
        for (auto& line : low_delay_) std::fill(line.begin(), line.end(), 0.0f);
        low_delay_index_ = 0;
        compressor_.reset();
    }

    std::string_view name() const override { return "de-esser"; }

private:
    static constexpr std::size_t kChannels = 2;

    void process_chunk(AudioBuffer& buffer, std::size_t channels, std::size_t from, std::size_t count) {
        AudioBuffer& work = channels == 1 ? work_mono_ : work_stereo_;
        work.set_frames(count);
        const std::size_t delay_length = low_delay_[0].size();

        for (std::size_t i = 0; i < channels; ++i) {
            const std::span<float> in = buffer.channel_range_mut(i, from, count);
            const std::span<float> high = work.channel_mut(i);
            std::vector<float>& low = low_scratch_[i];
            std::vector<float>& delay = low_delay_[i];
            std::size_t d = low_delay_index_;
            for (std::size_t j = 0; j < count; ++j) {
                const float x = dsp::finite_or_zero(in[j]);
                high[j] = dsp::tick_stage(high_states_[i][1], high_, dsp::tick_stage(high_states_[i][0], high_, x));
                const float l = dsp::tick_stage(low_states_[i][1], low_, dsp::tick_stage(low_states_[i][0], low_, x));
                low[j] = delay[d];
                delay[d] = l;
                d = d + 1 == delay_length ? 0 : d + 1;
            }
        }
        low_delay_index_ = (low_delay_index_ + count) % delay_length;

        compressor_.process(work, 0, count);

        for (std::size_t i = 0; i < channels; ++i) {
            const std::span<float> out = buffer.channel_range_mut(i, from, count);
            const std::span<const float> high = work.channel(i);
            const std::vector<float>& low = low_scratch_[i];
            for (std::size_t j = 0; j < count; ++j) out[j] = high[j] + low[j];
        }
    }

    std::array<std::array<BiquadState, 2>, kChannels> low_states_{};
    std::array<std::array<BiquadState, 2>, kChannels> high_states_{};
    Compressor compressor_;
    std::vector<std::vector<float>> low_scratch_;  // the delayed low band of the current piece
    std::vector<std::vector<float>> low_delay_;    // per channel, one look-ahead long
    std::size_t low_delay_index_ = 0;
    AudioBuffer work_mono_;    // the high band of a mono block, as the compressor gets it
    AudioBuffer work_stereo_;  // the high band of a stereo block
    double frequency_;
    Coefficients low_ = Coefficients::identity();   // both low stages are this design
    Coefficients high_ = Coefficients::identity();  // both high stages are this design
    bool prepared_ = false;
};

}  // namespace

std::unique_ptr<Insert> build_compressor(std::string_view kind, const ParamMap& params) {
    if (kind == "compressor") {
        return configured(std::make_unique<Compressor>("compressor", -24.0, 30.0, 12.0, 0.003, 0.25, 1.0f),
                          {"threshold", "knee", "ratio", "attack", "release", "makeupGain"}, params);
    }
    if (kind == "de-esser") {
        return std::make_unique<DeEsserInsert>(param(params, "threshold", -28.0, -60.0, 0.0),
                                               param(params, "amount", 6.0, 1.0, 20.0),
                                               param(params, "frequency", 6000.0, 1000.0, 16000.0));
    }
    return nullptr;
}

}  // namespace orvella::effects
