#pragma once

// One channel of the noise removal's last two stages, on whole 128-sample quanta: a click
// remover that replaces samples which break sharply from the recent curve by a straight-line
// prediction, then a spectral gate that follows the noise floor of every frequency bin and
// lowers bins near it. The gate analyses 1024-sample Hann frames every 256 samples; with or
// without it, a sample leaves 1024 samples after it entered (plus the caller's quantum).
//
// Everything is allocated at construction; processing never allocates.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvella::dsp {

struct GateSettings {
    float reduction = 0.0f;       // 0..1; below 0.02 the gate only delays
    float click_strength = 0.0f;  // below 0.02 no clicks are removed
};

class GateChannel {
public:
    static constexpr std::size_t kQuantum = 128;
    static constexpr std::size_t kFrame = 1024;
    static constexpr std::size_t kHop = 256;
    static constexpr std::size_t kRing = 8192;
    static constexpr std::size_t kBins = kFrame / 2;  // bins 0..511; the Nyquist bin is kept apart

    GateChannel();

    // The periodic Hann window divided by sqrt(1.5), kFrame samples: applied at analysis and
    // again at synthesis, four frames a hop apart add up to unity gain. One serves every channel.
    static std::vector<float> analysis_window();

    // One quantum in place: input becomes output. `window` is analysis_window().
    void process(std::span<float, kQuantum> samples, std::span<const float> window, const GateSettings& settings);

    // Histories, estimates, gains, positions and the click remover as constructed.
    void reset();

private:
    void remove_clicks(std::span<float, kQuantum> samples, float strength);
    void hop(std::span<const float> window, double reduction);

    std::vector<float> input_history_;
    std::vector<float> output_accumulator_;
    std::vector<float> noise_;
    std::vector<float> gain_;
    std::vector<float> real_;
    std::vector<float> imag_;
    std::size_t input_write_ = 0;
    std::size_t pending_ = 0;
    std::size_t output_write_ = 0;
    std::size_t output_read_ = 0;
    double nyquist_gain_ = 1.0;
    double nyquist_noise_ = 0.0;
    // Click remover: the last two accepted samples, the running mean of the second difference,
    // and how many samples in a row have been replaced.
    double last_ = 0.0;
    double before_last_ = 0.0;
    double mean_curvature_ = 0.0;
    std::uint32_t replaced_ = 0;
};

}  // namespace orvella::dsp
