/*
 * Swaps host samples with the processor's quantum arrays one frame at a time, zeroing non-finite
 * input. It signals each wrap so the caller can process the filled quantum before the next frame.
 */
#include "dsp/quantum_buffer.h"

#include <cmath>

namespace orvella::dsp {

namespace {

float swap_in(float& sample, float out) {
    const float in = sample;
    sample = out;
    return std::isfinite(in) ? in : 0.0f;
}

}  // namespace

bool QuantumBuffer::exchange(std::span<float> channel0, std::span<float> channel1, std::size_t frame,
                             std::size_t channels) {
    input0[position] = swap_in(channel0[frame], output0[position]);
    if (channels == 2) input1[position] = swap_in(channel1[frame], output1[position]);
    position = (position + 1) % kFrames;
    return position == 0;
}

bool QuantumBuffer::exchange(AudioBuffer& buffer, std::size_t frame, std::size_t channels) {
    // With one channel, an empty span stands for channel 1; it is never indexed because channels
    // is not 2.
    return exchange(buffer.channel_mut(0), channels == 2 ? buffer.channel_mut(1) : std::span<float>(), frame, channels);
}

void QuantumBuffer::reset() {
    input0.fill(0.0f);
    input1.fill(0.0f);
    output0.fill(0.0f);
    output1.fill(0.0f);
    position = 0;
}

}  // namespace orvella::dsp
