/*
 * Reads and writes audio as Planes, one float vector per channel, through libsndfile, which stores
 * frames interleaved on disk. read_wav splits the interleaved samples into planes and records the
 * file's sample rate. write_wav interleaves the planes again and writes a 32-bit float WAV through
 * a descriptor from open_wav_destination, so every write passes the same destination test.
 */
#include "wav_file.h"

#include <sndfile.h>
#include <unistd.h>

#include "wav_destination.h"

namespace orvella::tools {

bool read_wav(const std::string& path, WavAudio& audio, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = "could not read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const auto channels = std::size_t(info.channels);
    std::vector<float> interleaved(std::size_t(info.frames) * channels);
    // Planes are sized to the frames actually read, which may be fewer than the count in the
    // header.
    const auto frames = std::size_t(sf_readf_float(file, interleaved.data(), info.frames));
    sf_close(file);
    audio.sample_rate = info.samplerate;
    audio.planes.assign(channels, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c) audio.planes[c][i] = interleaved[i * channels + c];
    return true;
}

bool write_wav(const std::string& path, const Planes& planes, double sample_rate, std::string& error) {
    SF_INFO info{};
    // The rate is stored as an int, so any fractional part is dropped.
    info.samplerate = int(sample_rate);
    info.channels = int(planes.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const int fd = open_wav_destination(path, error);
    if (fd < 0) return false;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);  // the descriptor is ours to close
    if (file == nullptr) {
        error = "could not write " + path + ": " + sf_strerror(nullptr);
        close(fd);
        return false;
    }
    // The first plane's length sets the frame count, so every plane must be at least that long;
    // with no planes, zero frames are written.
    const std::size_t frames = planes.empty() ? 0 : planes[0].size();
    std::vector<float> interleaved(frames * planes.size());
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < planes.size(); ++c) interleaved[i * planes.size() + c] = planes[c][i];
    const sf_count_t written = sf_writef_float(file, interleaved.data(), sf_count_t(frames));
    sf_close(file);
    close(fd);
    // A short count from sf_writef_float is reported as a failure, after both handles are closed.
    if (written != sf_count_t(frames)) {
        error = "could not write " + path + ": the disk took only part of the audio";
        return false;
    }
    return true;
}

}  // namespace orvella::tools
