#pragma once

#include <string>
#include <vector>

namespace orvella::tools {

// Planar audio as the tools hand it around: one vector of samples per channel.
using Planes = std::vector<std::vector<float>>;

struct WavAudio {
    Planes planes;
    double sample_rate = 0.0;
};

// Reads any file libsndfile understands. On failure returns false with the reason in `error`.
bool read_wav(const std::string& path, WavAudio& audio, std::string& error);

// Writes 32-bit float WAV, never over a file that is not a WAV file (wav_destination.h). On
// failure returns false with the reason in `error`.
bool write_wav(const std::string& path, const Planes& planes, double sample_rate, std::string& error);

}  // namespace orvella::tools
