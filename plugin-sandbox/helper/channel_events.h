#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ipc/channel_layout.h"
#include "orvella/midi.h"

namespace orvella::helper {

// Kinds of channel event records.
inline constexpr std::uint32_t kEventParameter = 1;
inline constexpr std::uint32_t kEventNoteOn = 2;
inline constexpr std::uint32_t kEventNoteOff = 3;
inline constexpr std::uint32_t kEventMidi = 4;

// Request flag bit 0: reset an effect, or end every note of an instrument, before the block.
inline constexpr std::uint32_t kFlagReset = 1;

// The engine event that a channel event record asks an instrument for, with its frame offset
// moved into a block of `frames` frames; nothing for parameter records, unknown kinds and MIDI
// statuses other than control change and pitch bend.
std::optional<Event> instrument_event(const ipc::EventRecord& record, std::uint32_t frames);

// Note-on velocity 1..127 from a 0..1 value (NaN: 1).
std::uint8_t note_velocity(double value);

// A parameter id as the key text an insert's set_parameter takes: unsigned decimal.
class ParamKey {
public:
    explicit ParamKey(std::uint32_t id);
    std::string_view text() const { return {digits_ + start_, sizeof digits_ - start_}; }

private:
    char digits_[10];
    std::size_t start_ = sizeof digits_;
};

}  // namespace orvella::helper
