#pragma once

// Zero-latency convolution of one channel with one impulse response. The first block of the
// response runs as a direct filter on the last B inputs; the rest runs as uniformly partitioned
// overlap-save convolution, one transform pair per B samples, whose result for a finished block
// plays during the next one: exactly the delay those partitions carry, so nothing is late.
// B grows with the square root of the response length, from 64 to 512.

#include <cstddef>
#include <span>
#include <vector>

#include "dsp/fft.h"

namespace orvella::dsp {

class Convolver {
public:
    static constexpr std::size_t kChunk = 16;  // bins per run of the product sum

    // Any length, including 0 (a silent 64-sample convolver). Allocates everything it will use.
    explicit Convolver(std::span<const float> response);

    // One output sample for one input sample; a non-finite input counts as 0.
    float tick(float input);
    // The same as tick over each sample in turn, written to output (which may be the input itself;
    // both must have the same length). The direct part runs several outputs at once.
    void process(std::span<const float> input, std::span<float> output);
    // Back to silence: input history, spectrum delay line and pending output; the response stays.
    void clear();

    std::size_t block_size() const { return block_; }
    // Frequency-domain partitions: the response blocks after the first (P - 1, may be 0).
    std::size_t partition_count() const { return partitions_; }

private:
    void finish_block();
    float head_output(std::size_t position) const;
    void store_spectrum(std::vector<float>& spectra, std::size_t rows, std::size_t row);
    void accumulate_products();

    std::size_t block_;       // B
    std::size_t partitions_;  // P - 1
    std::size_t stride_;      // the B + 1 bins, padded to whole chunks of kChunk
    Fft fft_;                 // 2B points
    std::vector<float> head_;  // the first B response samples, newest tap first: h[B-1-k]
    // The previous input block followed by the current one (2B samples): the last B inputs are
    // always contiguous for the direct part, and at a block's end it is the overlap-save frame.
    std::vector<float> inputs_;
    // Spectra stored chunk by chunk: for each run of kChunk bins, every row's real parts then
    // imaginary parts, one row after the other. The product sum for a run of bins then streams
    // through memory in order, with its running sums held in registers.
    std::vector<float> response_;  // row r: response block r + 1
    std::vector<float> spectra_;   // delay line of past input transforms, one row per block
    std::vector<float> pending_;      // frequency-domain output for the current block
    std::vector<float> work_re_;
    std::vector<float> work_im_;
    std::vector<float> acc_re_;
    std::vector<float> acc_im_;
    std::size_t spectrum_position_ = 0;
    std::size_t position_ = 0;  // within the current block
};

}  // namespace orvella::dsp
