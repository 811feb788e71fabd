#pragma once

// Frame-by-frame pieces the LFO-driven kinds share: the LFO read once a frame, sine LFOs, delay
// lines sized for a modulated delay, and LFO gain over every channel.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "dsp/delay_line.h"
#include "dsp/lfo.h"
#include "orvella/buffer.h"
#include "orvella/insert.h"

namespace orvella::effects {

inline constexpr float kHalfPi = 1.5707964f;

// One frame's LFO value as the effects use it, with the phase moved on.
inline float take(dsp::Lfo& lfo) {
    const auto v = static_cast<float>(lfo.value());
    lfo.advance();
    return v;
}

inline dsp::Lfo sine_lfo(double rate) {
    dsp::Lfo lfo;
    lfo.rate = rate;
    lfo.shape = dsp::LfoShape::Sine;
    return lfo;
}

// `count` zeroed lines long enough for `seconds` at the rate, plus the modulated delays' margin.
inline void size_lines(std::vector<dsp::DelayLine>& lines, std::size_t count, double seconds, double sample_rate) {
    const double samples = std::ceil(seconds * sample_rate);
    const std::size_t length = (samples > 0.0 ? static_cast<std::size_t>(samples) : 0) + 256;
    lines.assign(count, dsp::DelayLine{});
    for (dsp::DelayLine& line : lines) line.resize(length);
}

// A line a mono block leaves unused still moves, so a later stereo block finds both lines in step.
inline void keep_in_step(dsp::DelayLine& line) {
    line.write(0.0f);
    line.advance();
}

// Every channel times take(lfo) * scale + offset, frame by frame.
inline void apply_lfo_gain(AudioBuffer& buffer, std::size_t start, std::size_t frames, dsp::Lfo& lfo, float scale,
                           float offset) {
    const std::size_t end = clamped_end(start, frames, buffer.frames());
    const std::size_t channels = buffer.channel_count();
    for (std::size_t f = start; f < end; ++f) {
        const float gain = take(lfo) * scale + offset;
        for (std::size_t c = 0; c < channels; ++c) buffer.channel_mut(c)[f] *= gain;
    }
}

}  // namespace orvella::effects
