#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvella::test {

// A deterministic programme-like signal: a slow sine sweep, bursts of noise, clicks and stretches
// of silence, peaking a little under full scale. The same seed always gives the same samples.
inline std::vector<float> programme_signal(std::size_t frames, double sample_rate, std::uint32_t seed = 1) {
    std::vector<float> out(frames);
    std::uint32_t state = seed * 747796405u + 2891336453u;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state)) / 2147483648.0f;
    };
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / sample_rate;
        const double freq = 60.0 * std::pow(2.0, std::fmod(t * 3.0, 8.0));  // 60 Hz .. 15 kHz
        phase += 2.0 * M_PI * freq / sample_rate;
        float v = float(0.5 * std::sin(phase));
        const std::size_t segment = (i / 2048) % 6;
        if (segment == 2) v += 0.3f * noise();
        if (segment == 4) v = 0.0f;                            // silence
        if (segment == 5) v *= 0.01f;                          // quiet passage
        if (i % 4096 == 1000) v = (i / 4096) % 2 ? 0.95f : -0.95f;  // clicks
        out[i] = v;
    }
    return out;
}

// programme_signal on each of `channels` channels, seeded 1, 2, ... in channel order.
inline std::vector<std::vector<float>> programme_channels(std::size_t channels, std::size_t frames,
                                                          double sample_rate) {
    std::vector<std::vector<float>> out;
    for (std::size_t c = 0; c < channels; ++c) {
        out.push_back(programme_signal(frames, sample_rate, static_cast<std::uint32_t>(c + 1)));
    }
    return out;
}

}  // namespace orvella::test
