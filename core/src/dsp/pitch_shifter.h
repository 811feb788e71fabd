#pragma once

// A two-channel phase-vocoder pitch shifter: 2048-sample Hann frames every 512 samples, with a
// running synthesis phase per bin, each analysed bin moved to the bin nearest its frequency times
// the pitch ratio. It takes and gives one stereo sample per tick and works in 128-sample quanta,
// so its latency is a constant 2176 samples (one frame plus one quantum) whether it shifts or,
// for offsets too small to hear, passes the input through as a plain delay.
//
// Everything is allocated at construction; tick never allocates.

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace orvella::dsp {

// One channel's analysis and synthesis state.
struct PvChannel {
    PvChannel();
    // Buffers, phases and positions as constructed; the work arrays need no clearing.
    void reset();

    std::vector<float> input_history;       // circular, kRing samples
    std::vector<float> output_accumulator;  // circular, kRing samples, overlap-added frames
    std::vector<float> previous_phase;      // analysis phase per bin at the last hop
    std::vector<float> synthesis_phase;     // running output phase per analysed bin
    std::vector<float> analysis_real, analysis_imag;
    std::vector<float> synthesis_real, synthesis_imag;
    std::size_t input_write = 0;
    std::size_t pending = 0;  // samples written since the last hop
    std::size_t output_write = 0;
    std::size_t output_read = 0;
};

class PitchShifter {
public:
    static constexpr std::size_t kFrame = 2048;
    static constexpr std::size_t kHop = 512;
    static constexpr std::size_t kQuantum = 128;
    static constexpr std::size_t kRing = 16384;
    static constexpr std::size_t kLatency = kFrame + kQuantum;  // 2176

    explicit PitchShifter(double semitones);

    // Returns the left and right output for one pair of input samples.
    std::pair<float, float> tick(float left, float right);

    // A new offset takes effect at the next hop; below 0.05 semitones the shifter is a delay.
    void set_semitones(double semitones);
    // The pitch ratio and the bypass flag set directly (a ratio of 1 without bypass runs the
    // vocoder unchanged).
    void set_ratio(double ratio, bool bypass);
    double ratio() const { return ratio_; }
    bool bypassed() const { return bypass_; }

    // Clears both channels' history, phases and positions and the quantum; keeps the ratio.
    void reset();

private:
    void process_quantum(PvChannel& channel, const std::array<float, kQuantum>& input,
                         std::array<float, kQuantum>& output);
    void hop(PvChannel& channel);

    std::vector<float> window_;
    PvChannel left_;
    PvChannel right_;
    double ratio_ = 1.0;
    std::array<float, kQuantum> in_left_{}, in_right_{}, out_left_{}, out_right_{};
    std::size_t position_ = 0;
    bool bypass_ = true;
};

}  // namespace orvella::dsp
