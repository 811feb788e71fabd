#pragma once

#include <cstddef>
#include <cstdint>

namespace orvella::ipc {

// The layout of a channel object ("OVPB", version 1). All integers are little-endian; every
// offset is in bytes from the start of the object. Words written by the host and words
// written by the helper never share a 64-byte line.
namespace layout {

inline constexpr std::uint32_t magic = 0x4250564F;  // the bytes "O", "V", "P", "B" in address order
inline constexpr std::uint32_t version = 1;

inline constexpr std::size_t magic_offset = 0;
inline constexpr std::size_t version_offset = 4;
inline constexpr std::size_t max_frames_offset = 8;
inline constexpr std::size_t inputs_offset = 12;
inline constexpr std::size_t outputs_count_offset = 16;
inline constexpr std::size_t sample_rate_offset = 24;

inline constexpr std::size_t request_word = 64;    // host: changes to hand over a block
inline constexpr std::size_t done_word = 128;      // helper: id of the last finished block
inline constexpr std::size_t running_word = 192;   // helper: 1 once the render thread runs
inline constexpr std::size_t latency_word = 196;   // helper: the plugin's latency in frames
inline constexpr std::size_t blocks_finished = 208;  // helper, u64, atomic add
inline constexpr std::size_t last_block_ns = 216;    // helper, u64
inline constexpr std::size_t total_block_ns = 224;   // helper, u64, atomic add
inline constexpr std::size_t longest_block_ns = 232; // helper, u64
inline constexpr std::size_t closing_word = 256;   // host: nonzero asks the render thread to end
inline constexpr std::size_t request_slot = 320;   // host: 16 words
inline constexpr std::size_t reply_slot = 384;     // helper: 16 words
inline constexpr std::size_t slot_words = 16;

inline constexpr std::size_t events_offset = 448;
inline constexpr std::size_t event_record_size = 24;
inline constexpr std::size_t max_events = 512;
inline constexpr std::size_t planes_offset = events_offset + event_record_size * max_events;  // 12736

// The header is everything before the event records.
inline constexpr std::size_t header_size = events_offset;

inline constexpr std::uint32_t max_frames_limit = 8192;
inline constexpr std::uint32_t max_planes = 8;

constexpr std::size_t round_up_64(std::size_t n) { return (n + 63) / 64 * 64; }

// Offset of the first output plane.
constexpr std::size_t outputs_offset(std::uint32_t max_frames, std::uint32_t inputs) {
    return round_up_64(planes_offset + std::size_t{4} * max_frames * inputs);
}

// Bytes the layout needs; the object must be at least this large.
constexpr std::size_t total(std::uint32_t max_frames, std::uint32_t inputs, std::uint32_t outputs) {
    return round_up_64(outputs_offset(max_frames, inputs) + std::size_t{4} * max_frames * outputs);
}

static_assert(planes_offset == 12736);
static_assert(outputs_offset(512, 2) == 16832 && total(512, 2, 2) == 20928);

}  // namespace layout

// One event record as the host writes it.
struct EventRecord {
    std::uint32_t kind;    // 1 parameter, 2 note on, 3 note off, 4 raw MIDI; others ignored
    std::uint32_t frame;   // offset within the block
    std::uint32_t data;    // parameter id, MIDI channel, or the raw message bytes
    std::uint32_t key;     // key number of a note
    double value;          // parameter value or note-on velocity 0..1
};
static_assert(sizeof(EventRecord) == layout::event_record_size);

// The request slot as the render thread reads it.
struct RequestSlot {
    std::uint32_t block_id;
    std::uint32_t frames;
    std::uint32_t flags;        // bit 0: reset or all notes off before the block
    std::uint32_t event_count;
};

}  // namespace orvella::ipc
