#pragma once

// A fixed 128-frame exchange between the host's blocks and a processor that works on whole
// quanta: each frame's input is taken in and the output computed one quantum earlier is put in
// its place, so the processor sees the same call size whatever the host's block size, at the
// cost of one quantum of delay. Serves two channels.

#include <array>
#include <cstddef>
#include <span>

#include "orvella/buffer.h"

namespace orvella::dsp {

struct QuantumBuffer {
    static constexpr std::size_t kFrames = 128;

    std::array<float, kFrames> input0{}, input1{}, output0{}, output1{};
    std::size_t position = 0;

    // For channel 0 and, when channels is 2, channel 1: the sample at `frame` is taken in (a
    // non-finite one as 0) and this quantum's output at the current position put in its place.
    // True when the position has just wrapped: a full quantum of input is ready and its output
    // must be produced before the next call. Callers pass min(channel count, 2).
    bool exchange(std::span<float> channel0, std::span<float> channel1, std::size_t frame, std::size_t channels);
    bool exchange(AudioBuffer& buffer, std::size_t frame, std::size_t channels);

    // Every array zero, position 0.
    void reset();
};

}  // namespace orvella::dsp
