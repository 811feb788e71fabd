/*
 * Describes a PCM stream by sample type, rate, channel count and layout, and derives one sample's
 * byte size from the type; values are plain data compared field by field.
 */
#pragma once
// AVAudioFormat, shaped like AVFAudio's: an immutable PCM stream description. The "standard"
// format is de-interleaved 32-bit float.

#include "AudioToolbox/CoreAudioTypes.h"

typedef UInt32 AVAudioChannelCount;
typedef UInt32 AVAudioFrameCount;

enum AVAudioCommonFormat : unsigned long {
    AVAudioOtherFormat = 0,
    AVAudioPCMFormatFloat32 = 1,
    AVAudioPCMFormatFloat64 = 2,
    AVAudioPCMFormatInt16 = 3,
    AVAudioPCMFormatInt32 = 4,
};

class AVAudioFormat {
public:
    AVAudioFormat(AVAudioCommonFormat commonFormat, double sampleRate, AVAudioChannelCount channels,
                  bool interleaved)
        : commonFormat_(commonFormat), sampleRate_(sampleRate), channelCount_(channels), interleaved_(interleaved) {}

    static AVAudioFormat standardFormat(double sampleRate, AVAudioChannelCount channels) {
        return AVAudioFormat(AVAudioPCMFormatFloat32, sampleRate, channels, false);
    }

    AVAudioCommonFormat commonFormat() const { return commonFormat_; }
    double sampleRate() const { return sampleRate_; }
    AVAudioChannelCount channelCount() const { return channelCount_; }
    bool isInterleaved() const { return interleaved_; }
    // Only the sample type and layout decide this, so standardFormat(48000, 2) and
    // standardFormat(44100, 1) both count as standard.
    bool isStandard() const { return commonFormat_ == AVAudioPCMFormatFloat32 && !interleaved_; }

    // Bytes of one sample of one channel, 0 for AVAudioOtherFormat or any unlisted value; for
    // example, a de-interleaved Float64 channel of 256 frames needs 256 × 8 = 2048 bytes.
    UInt32 bytesPerSample() const {
        switch (commonFormat_) {
            case AVAudioPCMFormatFloat64: return 8;
            case AVAudioPCMFormatInt16: return 2;
            case AVAudioPCMFormatFloat32:
            case AVAudioPCMFormatInt32: return 4;
            default: return 0;
        }
    }

    // Compares all four fields, so formats that differ only in interleaving or rate are unequal.
    bool operator==(const AVAudioFormat&) const = default;

private:
    AVAudioCommonFormat commonFormat_;
    double sampleRate_;
    AVAudioChannelCount channelCount_;
    bool interleaved_;
};
