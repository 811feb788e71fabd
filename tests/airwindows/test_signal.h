#pragma once

// Deterministic test signals made without the platform's mathematics library, so the same
// bits arrive on every machine.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvella::airwindows::test {

// White noise in -amplitude..amplitude from a fixed-seed xorshift generator.
inline std::vector<float> noise(std::size_t frames, float amplitude, std::uint32_t seed = 0x12345678u) {
    std::vector<float> out(frames);
    std::uint32_t w = seed;
    for (float& s : out) {
        w ^= w << 13;
        w ^= w >> 17;
        w ^= w << 5;
        s = amplitude * (float(w) / 2147483648.0f - 1.0f);
    }
    return out;
}

// A varied program: quiet noise, a silent stretch, loud noise and a square burst, so that
// every part of a kernel (quiet substitution, saturation, filters) is exercised.
inline std::vector<float> program(std::size_t frames, std::uint32_t seed) {
    std::vector<float> out = noise(frames, 0.3f, seed);
    const std::vector<float> loud = noise(frames, 1.6f, seed ^ 0x5bd1e995u);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t part = (i * 8) / frames;
        if (part == 2) out[i] = 0.0f;
        if (part == 4 || part == 5) out[i] = loud[i];
        if (part == 6) out[i] = ((i / 40) % 2 == 0) ? 0.8f : -0.8f;
    }
    return out;
}

}  // namespace orvella::airwindows::test
