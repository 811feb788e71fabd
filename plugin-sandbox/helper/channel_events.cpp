/*
 * Turns channel event records into engine events for an instrument, and formats parameter ids as
 * decimal key text. Each record's frame is clamped into the block and its channel and key are
 * masked into MIDI range. Raw MIDI records yield only control changes and pitch bends.
 */
#include "helper/channel_events.h"

#include <algorithm>
#include <cmath>

namespace orvella::helper {

std::uint8_t note_velocity(double value) {
    if (std::isnan(value)) return 1;
    // E.g. 0.5 scales to 63.5 and rounds to 64. A value of 0 rounds to 0 and is raised to 1, so a
    // note-on never carries velocity 0.
    const double scaled = std::round(std::clamp(value, 0.0, 1.0) * 127.0);  // halves away from zero
    return static_cast<std::uint8_t>(std::max(1.0, scaled));
}

std::optional<Event> instrument_event(const ipc::EventRecord& record, std::uint32_t frames) {
    // An offset past the block is moved to its last frame, e.g. frame 300 in a 256-frame block
    // becomes 255; an empty block uses 0.
    const std::uint64_t time = frames == 0 ? 0 : std::min<std::uint64_t>(record.frame, frames - 1);
    const auto channel = static_cast<std::uint8_t>(record.data & 15);
    const auto key = static_cast<std::uint8_t>(std::min<std::uint32_t>(record.key, 127));
    switch (record.kind) {
    case kEventNoteOn:
        return Event::note_on(time, channel, key, note_velocity(record.value));
    case kEventNoteOff:
        return Event::note_off(time, channel, key);
    case kEventMidi: {
        // data packs the status in its low byte, the first data byte in bits 8..14 and the second
        // in bits 16..22.
        const std::uint32_t status = record.data & 0xF0;
        const auto first = static_cast<std::uint8_t>((record.data >> 8) & 127);
        const auto second = static_cast<std::uint8_t>((record.data >> 16) & 127);
        if (status == 0xB0) return Event::control_change(time, channel, first, second);
        // The two 7-bit bytes form a 14-bit value centred on 8192. first 0 and second 64 give 0;
        // the range is -8192..8191.
        if (status == 0xE0) return Event::pitch_bend(time, channel, static_cast<std::int16_t>(second * 128 + first - 8192));
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Fills digits_ from its end backwards. The do-while writes "0" for id 0, and ten places hold the
// largest 32-bit value, 4294967295.
ParamKey::ParamKey(std::uint32_t id) {
    do {
        digits_[--start_] = static_cast<char>('0' + id % 10);
        id /= 10;
    } while (id != 0);
}

}  // namespace orvella::helper
