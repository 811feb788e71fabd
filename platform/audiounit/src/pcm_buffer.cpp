/*
 * Allocates PCM buffers. initWithPCMFormat returns null for an unusable format or zero capacity,
 * for a plane size beyond 32 bits, when the pcmBuffer fault fires, and when allocation fails. The
 * constructor makes one zero-filled plane per channel, or a single plane when the format is
 * interleaved, and an AudioBufferList describing them.
 */
#include "AVFAudio/AVAudioBuffer.h"

#include <limits>
#include <new>

#include "AudioToolbox/StandInFaults.h"

std::shared_ptr<AVAudioPCMBuffer> AVAudioPCMBuffer::initWithPCMFormat(const AVAudioFormat& format,
                                                                       AVAudioFrameCount frameCapacity) {
    if (format.bytesPerSample() == 0 || format.channelCount() == 0 || frameCapacity == 0) return nullptr;
    // A plane's byte size must fit its AudioBuffer's 32-bit size; a larger capacity cannot be
    // described, so it cannot be had.
    const std::size_t channelsPerPlane = format.isInterleaved() ? format.channelCount() : 1;
    // Widened to size_t before multiplying: two interleaved 4-byte channels at 1,000,000 frames
    // give 8,000,000 bytes, well under the 4,294,967,295 limit.
    const std::size_t planeBytes = std::size_t(frameCapacity) * format.bytesPerSample() * channelsPerPlane;
    if (planeBytes > std::numeric_limits<UInt32>::max()) return nullptr;
    if (AUStandInFaults::shared().pcmBuffer.take()) return nullptr;
    try {
        return std::shared_ptr<AVAudioPCMBuffer>(new AVAudioPCMBuffer(format, frameCapacity));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

AVAudioPCMBuffer::AVAudioPCMBuffer(const AVAudioFormat& format, AVAudioFrameCount capacity)
    : format_(format), frameCapacity_(capacity) {
    const UInt32 channels = format.channelCount();
    const UInt32 planes = format.isInterleaved() ? 1 : channels;
    const UInt32 channelsPerPlane = format.isInterleaved() ? channels : 1;
    const std::size_t planeBytes = std::size_t(capacity) * format.bytesPerSample() * channelsPerPlane;
    const std::size_t listBytes = AudioBufferListSizeForBuffers(planes);
    // The list's byte size is rounded up to whole max_align_t units, so it is stored aligned for
    // any member: 40 bytes in 16-byte units takes 3 units.
    listStorage_.resize((listBytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    AudioBufferList* buffers = list();
    buffers->mNumberBuffers = planes;
    for (UInt32 p = 0; p < planes; ++p) {
        // Each plane starts zero-filled, so a buffer that is never written holds silence.
        planes_.emplace_back(planeBytes, 0);
        buffers->mBuffers[p] = AudioBuffer{channelsPerPlane, UInt32(planeBytes), planes_.back().data()};
        // Float pointers are kept only for Float32 formats; with interleaving, the single pointer
        // covers every channel.
        if (format.commonFormat() == AVAudioPCMFormatFloat32)
            floatChannels_.push_back(reinterpret_cast<float*>(planes_.back().data()));
    }
}
