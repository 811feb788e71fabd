/*
 * Gives the scalar aliases, status codes and plain structs that the audio unit headers pass
 * around; only OSTypeFromText and AudioBufferListSizeForBuffers compute anything, and both can run
 * at compile time.
 */
#pragma once
// Core Audio's basic types, shaped like <CoreAudioTypes/CoreAudioTypes.h>: status codes, buffer
// lists and time stamps with the same layouts and names.

#include <cstddef>
#include <cstdint>
#include <string_view>

typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef int64_t SInt64;
typedef uint64_t UInt64;
typedef double Float64;
typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;

enum : OSStatus {
    noErr = 0,
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_Initialized = -10849,
    kAudioComponentErr_InstanceInvalidated = -66749,
};

// Four-character codes as big-endian numbers, first character in the top byte.
constexpr OSType OSTypeFromText(std::string_view text) {
    OSType code = 0;
    // Text shorter than four characters is padded with spaces and anything past the fourth is
    // ignored: "aufx" gives 0x61756678 and "ab" gives 0x61622020.
    for (std::size_t i = 0; i < 4; ++i)
        code = (code << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0x20u);
    return code;
}

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

// Variable length: mNumberBuffers entries follow in mBuffers.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    // Declared with one element but used as a variable-length array, so a list for several buffers
    // must be allocated with AudioBufferListSizeForBuffers, not sizeof.
    AudioBuffer mBuffers[1];
};

constexpr std::size_t AudioBufferListSizeForBuffers(UInt32 buffers) {
    // Header offset plus one AudioBuffer per buffer, with zero raised to one so the declared
    // element fits; on a common 64-bit build each AudioBuffer is 16 bytes and the header pads to
    // 8, so 2 buffers need 40 bytes.
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (buffers > 0 ? buffers : 1);
}

typedef UInt32 AudioUnitRenderActionFlags;
enum : AudioUnitRenderActionFlags {
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
};

enum : UInt32 {
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
};

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    UInt32 mFlags;
    UInt32 mReserved;
};
