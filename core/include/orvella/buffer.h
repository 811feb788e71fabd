#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace orvella {

// Planar 32-bit float audio: one vector per channel, allocated once to a capacity, with an
// active frame count saying how many leading samples of each channel the current block uses.
// Nothing reallocates the vectors after construction, so a buffer built while preparing serves
// every later block without allocation. Every access is bounds-checked; a failed check is a
// caller's contract violation and raises InternalError.
class AudioBuffer {
public:
    AudioBuffer() = default;
    AudioBuffer(std::size_t channel_count, std::size_t frames);

    std::size_t channel_count() const { return channels_.size(); }
    std::size_t frames() const { return frames_; }
    std::size_t capacity() const { return channels_.empty() ? 0 : channels_[0].size(); }

    // Active frames become min(n, capacity); 0 without channels. Never grows a channel.
    void set_frames(std::size_t n);

    std::span<const float> channel(std::size_t index) const;
    std::span<float> channel_mut(std::size_t index);
    // Samples start .. min(start + count, frames) of one channel; a start past that end is refused.
    std::span<float> channel_range_mut(std::size_t index, std::size_t start, std::size_t count);
    // The same range of channels 0 and 1; a start past the active frames gives two empty ranges.
    std::pair<std::span<float>, std::span<float>> stereo_range_mut(std::size_t start, std::size_t count);
    // Zeroes the active frames of every channel.
    void silence();

private:
    std::vector<std::vector<float>> channels_;
    std::size_t frames_ = 0;
};

// min(start + count, limit) without overflow.
inline std::size_t clamped_end(std::size_t start, std::size_t count, std::size_t limit) {
    if (start >= limit) return limit;
    return count > limit - start ? limit : start + count;
}

}  // namespace orvella
