#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orvella/buffer.h"

namespace orvella {

// Message tags of Event::kind; any other tag is ignored by every consumer.
enum class EventKind : std::uint8_t {
    NoteOn = 0,           // data1 key, data2 velocity (1..127; consumers scale by 1/127)
    NoteOff = 1,          // data1 key
    ControlChange = 2,    // data1 controller, data2 value (consumers clamp both to 127)
    PitchBend = 3,        // bend, centred on 0 (consumers clamp to -8192..8191)
    ChannelPressure = 4,  // data1 pressure (consumers clamp to 127)
};

// One timed channel message for the block about to be rendered.
struct Event {
    std::uint64_t time = 0;  // frame offset within the block
    std::uint8_t kind = 0;   // an EventKind tag
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::int16_t bend = 0;
    std::uint8_t channel = 0;  // only the low 4 bits are used

    static Event note_on(std::uint64_t time, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
        return {time, std::uint8_t(EventKind::NoteOn), key, velocity, 0, channel};
    }
    static Event note_off(std::uint64_t time, std::uint8_t channel, std::uint8_t key) {
        return {time, std::uint8_t(EventKind::NoteOff), key, 0, 0, channel};
    }
    static Event control_change(std::uint64_t time, std::uint8_t channel, std::uint8_t controller,
                                std::uint8_t value) {
        return {time, std::uint8_t(EventKind::ControlChange), controller, value, 0, channel};
    }
    static Event pitch_bend(std::uint64_t time, std::uint8_t channel, std::int16_t bend) {
        return {time, std::uint8_t(EventKind::PitchBend), 0, 0, bend, channel};
    }
    static Event channel_pressure(std::uint64_t time, std::uint8_t channel, std::uint8_t pressure) {
        return {time, std::uint8_t(EventKind::ChannelPressure), pressure, 0, 0, channel};
    }
};

// Most events an instrument queues before one render; further ones are dropped.
inline constexpr std::size_t kMaxQueuedEvents = 512;

// A sound source driven by MIDI events, rendering into an AudioBuffer. Slot order as given.
class Instrument {
public:
    virtual ~Instrument() = default;

    virtual void prepare(double sample_rate, std::size_t max_frames) {}
    // Queues one event for the next render (at most kMaxQueuedEvents).
    virtual void send(const Event& event) = 0;
    // Renders frames start .. start + frames, adding into the (cleared) buffer; empties the queue.
    virtual void render(AudioBuffer& buffer, std::size_t start, std::size_t frames) = 0;
    // Drops queued events and ends every sounding note.
    virtual void all_notes_off() = 0;
    virtual std::size_t latency_frames() const = 0;
    virtual std::string_view name() const = 0;
    virtual bool set_parameter(std::string_view key, double value) { return false; }
    virtual void set_bend_range(double semitones) {}
};

}  // namespace orvella
