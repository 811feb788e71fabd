#pragma once
// AVAudioPCMBuffer, shaped like AVFAudio's: PCM storage of a format and a frame capacity, with
// the audio buffer list that describes it (one buffer per channel when de-interleaved, one
// buffer of all channels when interleaved).

#include <memory>
#include <vector>

#include "AVFAudio/AVAudioFormat.h"

class AVAudioPCMBuffer {
public:
    // Null when the format is not PCM, has no channels, the capacity is 0, or the storage
    // cannot be had.
    static std::shared_ptr<AVAudioPCMBuffer> initWithPCMFormat(const AVAudioFormat& format,
                                                               AVAudioFrameCount frameCapacity);

    const AVAudioFormat& format() const { return format_; }
    AVAudioFrameCount frameCapacity() const { return frameCapacity_; }
    AVAudioFrameCount frameLength() const { return frameLength_; }
    void setFrameLength(AVAudioFrameCount frames) { frameLength_ = frames < frameCapacity_ ? frames : frameCapacity_; }

    // The list that points at this buffer's own storage; a caller may change its sizes and
    // pointers, as on the system.
    AudioBufferList* mutableAudioBufferList() { return list(); }
    const AudioBufferList* audioBufferList() const { return const_cast<AVAudioPCMBuffer*>(this)->list(); }
    // Per-channel float pointers for float formats (one entry when interleaved), else null.
    float* const* floatChannelData() const { return floatChannels_.empty() ? nullptr : floatChannels_.data(); }

private:
    AVAudioPCMBuffer(const AVAudioFormat& format, AVAudioFrameCount capacity);
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(listStorage_.data()); }

    AVAudioFormat format_;
    AVAudioFrameCount frameCapacity_;
    AVAudioFrameCount frameLength_ = 0;
    std::vector<std::vector<unsigned char>> planes_;
    std::vector<float*> floatChannels_;
    std::vector<std::max_align_t> listStorage_;
};
