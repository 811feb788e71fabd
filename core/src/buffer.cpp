/*
 * Implements AudioBuffer. All channels are allocated once at construction, the active frame count
 * is only clamped to that capacity, and every accessor checks the channel index and range before
 * returning a span, calling internal_error when a check fails. Returned spans cover active frames
 * only.
 */
#include "orvella/buffer.h"

#include <algorithm>

#include "orvella/internal_error.h"

namespace orvella {

AudioBuffer::AudioBuffer(std::size_t channel_count, std::size_t frames)
    : channels_(channel_count, std::vector<float>(frames, 0.0f)), frames_(channel_count == 0 ? 0 : frames) {}

// For example, a capacity of 256 and set_frames(1000) give 256 active frames.
void AudioBuffer::set_frames(std::size_t n) { frames_ = std::min(n, capacity()); }

std::span<const float> AudioBuffer::channel(std::size_t index) const {
    if (index >= channels_.size()) internal_error("audio buffer channel index out of range");
    return {channels_[index].data(), std::min(frames_, channels_[index].size())};
}

std::span<float> AudioBuffer::channel_mut(std::size_t index) {
    if (index >= channels_.size()) internal_error("audio buffer channel index out of range");
    return {channels_[index].data(), std::min(frames_, channels_[index].size())};
}

std::span<float> AudioBuffer::channel_range_mut(std::size_t index, std::size_t start, std::size_t count) {
    if (index >= channels_.size()) internal_error("audio buffer channel index out of range");
    // For example, with 128 active frames, start 100 and count 64 give end 128 and a span of 28
    // samples. A start of 200 gives end 128, which is below the start, so it is an error.
    const std::size_t end = clamped_end(start, count, std::min(frames_, channels_[index].size()));
    if (start > end) internal_error("audio buffer range starts past its end");
    return {channels_[index].data() + start, end - start};
}

std::pair<std::span<float>, std::span<float>> AudioBuffer::stereo_range_mut(std::size_t start, std::size_t count) {
    if (channels_.size() < 2) internal_error("stereo access to a buffer with fewer than two channels");
    const std::size_t end = clamped_end(start, count, frames_);
    // Unlike channel_range_mut, a start past the end is moved to the end here, giving two empty
    // spans instead of an error.
    const std::size_t from = std::min(start, end);
    return {{channels_[0].data() + from, end - from}, {channels_[1].data() + from, end - from}};
}

void AudioBuffer::silence() {
    for (auto& samples : channels_) std::fill_n(samples.begin(), std::min(frames_, samples.size()), 0.0f);
}

}  // namespace orvella
