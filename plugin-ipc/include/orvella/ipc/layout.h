#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The channel memory "OVPB" version 1, shared by the host application (which creates and fills
// it) and the helper's render thread. All integers little-endian; offsets in bytes. The words
// that synchronise (request 64, done 128, running 192, closing 256) and the two slots each start
// a 64-byte line of their own, so host-written and helper-written words never share a line.
namespace orvella::ipc::layout {

inline constexpr std::uint32_t kMagic = 0x4250564F;  // "OVPB" read as a little-endian word
inline constexpr std::uint32_t kVersion = 1;

inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kVersionOffset = 4;
inline constexpr std::size_t kMaxFramesOffset = 8;
inline constexpr std::size_t kInputsOffset = 12;
inline constexpr std::size_t kOutputsOffset = 16;
inline constexpr std::size_t kSampleRateOffset = 24;
inline constexpr std::size_t kRequestWord = 64;
inline constexpr std::size_t kDoneWord = 128;
inline constexpr std::size_t kRunningWord = 192;
inline constexpr std::size_t kLatencyWord = 196;
inline constexpr std::size_t kBlocksFinished = 208;
inline constexpr std::size_t kLastNanos = 216;
inline constexpr std::size_t kTotalNanos = 224;
inline constexpr std::size_t kLongestNanos = 232;
inline constexpr std::size_t kClosingWord = 256;
inline constexpr std::size_t kRequestSlot = 320;
inline constexpr std::size_t kReplySlot = 384;
inline constexpr std::size_t kSlotBytes = 64;
inline constexpr std::size_t kEventsOffset = 448;
inline constexpr std::size_t kEventRecordBytes = 24;
inline constexpr std::size_t kMaxEvents = 512;
inline constexpr std::size_t kPlanesOffset = kEventsOffset + kEventRecordBytes * kMaxEvents;  // 12736

inline constexpr std::uint32_t kMaxFramesLimit = 8192;
inline constexpr std::uint32_t kMaxPlanes = 8;

// Smallest object that can hold the header words read at attach.
inline constexpr std::size_t kHeaderBytes = kEventsOffset;

// Request slot words (as sixteen 32-bit words) and the flags bit.
inline constexpr std::size_t kSlotBlockId = 0;
inline constexpr std::size_t kSlotFrames = 1;
inline constexpr std::size_t kSlotFlags = 2;
inline constexpr std::size_t kSlotEventCount = 3;
inline constexpr std::uint32_t kFlagReset = 1;

// Event record kinds.
inline constexpr std::uint32_t kEventParameter = 1;
inline constexpr std::uint32_t kEventNoteOn = 2;
inline constexpr std::uint32_t kEventNoteOff = 3;
inline constexpr std::uint32_t kEventMidi = 4;

// One event record as it lies in the channel (24 bytes, little-endian).
struct EventRecord {
    std::uint32_t kind;
    std::uint32_t offset;
    std::uint32_t data;
    std::uint32_t key;
    double value;
};
static_assert(sizeof(EventRecord) == kEventRecordBytes);

// Where the planes lie for a header's frame and plane counts.
struct Extent {
    std::size_t outputs_offset;
    std::size_t total;
};

// The outputs offset and total bytes for the counts; no range test (callers check first).
Extent extent(std::uint32_t max_frames, std::uint32_t inputs, std::uint32_t outputs);

inline constexpr std::size_t round_up_64(std::size_t n) { return (n + 63) & ~std::size_t{63}; }

}  // namespace orvella::ipc::layout
