#pragma once

// The live pitch stretcher: short-time spectral processing of 1 or more channels that
// transposes pitch without changing the time scale (every call takes and gives the same number
// of samples), keeping the partials of chords coherent.
//
// Each interval, the latest block of input is analysed with a Hann window (zero-padded to twice
// the next power of two, phase referred to the block's centre). Every spectral peak owns the
// bins down to the valleys on either side; the peak's frequency comes from its phase advance
// since the previous analysis, its output phase advances by the transposed frequency (the mean
// of the old and new one across a change of transposition), and its whole region moves to the
// transposed position with the same phase rotation (identity phase locking), so the shape of
// each partial and the phase relations around it survive. Partials moved above the tonality
// limit are noise: their regions keep the analysis phase, turned so that overlapping frames stay
// coherent. A spectral envelope can keep or shift the formants. Frames are overlap-added with a synthesis window that
// makes the analysis-synthesis pair sum to one for any block and interval.
//
// At a transposition of exactly 0 semitones with no formant change a frame is not transformed at
// all and its share of the output is the delayed input itself, so the output is then the input
// delayed by exactly the latency, bit for bit. Everything is allocated by configure.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame_shifter.h"
#include "real_fft.h"

namespace orvella::stretch {

class Stretcher {
public:
    // Largest channel count configure takes.
    static constexpr int kMaxChannels = 16;

    // Allocates for channels of block-sample frames every interval samples. Returns false (and
    // leaves the stretcher unconfigured) for channels outside 1..kMaxChannels, a
    // block below 16, an interval outside 1..block/2, or a block above 2^22. Throws only
    // std::bad_alloc. Ends with reset().
    bool configure(int channels, int block, int interval);
    bool configured() const { return channels_ > 0; }
    int channels() const { return channels_; }

    // Clears every buffer and the analysis state.
    void reset();

    // The analysis looks half a block ahead of the block's centre; the rest of the delay is the
    // output side's. Their sum is the constant total delay. 0 while unconfigured.
    int input_latency() const;
    int output_latency() const;

    // Transposition; a non-finite value means 0; held to +-48 semitones. tonality_limit: in
    // cycles per sample; partials moved above it are treated as noise; 0 or less: no limit.
    void set_transpose_semitones(float semitones, float tonality_limit);
    // Formant shift in semitones, and whether the formants stay in place despite the
    // transposition. Non-finite means 0; held to +-48.
    void set_formant_semitones(float semitones, bool compensate_pitch);
    // The fundamental the spectral envelope smooths over, in cycles per sample; 0 (or anything
    // not in 0..0.5) estimates it from each frame.
    void set_formant_base(float frequency);

    // Reads `samples` from each of the first channels inputs and writes as many to each output;
    // inputs and outputs may be the same arrays. Unconfigured: nothing happens.
    void process(const float* const* inputs, float* const* outputs, std::size_t samples);

private:
    struct Channel {
        std::vector<float> input;        // ring of ring_ samples
        std::vector<float> wet;          // overlap-added transformed frames
        std::vector<float> dry_weight;   // window weight of untransformed frames
        std::vector<std::uint8_t> touched;  // a transformed frame reached this sample
        FrameState frame;
    };

    void run_frame(Channel& channel);
    void read_outputs(std::size_t channel, float* output, std::size_t count, std::size_t first_position);

    std::vector<Channel> channels_store_;
    int channels_ = 0;
    std::size_t block_ = 0;
    std::size_t interval_ = 0;
    std::size_t ring_ = 0;  // ring length: a power of two >= block + interval
    std::size_t fft_size_ = 0;  // twice the power of two >= block
    std::size_t position_ = 0;  // input samples taken since reset
    std::size_t since_frame_ = 0;  // input samples since the last frame
    std::vector<float> analysis_window_, synthesis_window_, identity_weight_;
    std::vector<float> time_, spectrum_re_, spectrum_im_, shifted_re_, shifted_im_;
    RealFft fft_;
    FrameShifter shifter_;
    FrameSettings settings_;
};

}  // namespace orvella::stretch
