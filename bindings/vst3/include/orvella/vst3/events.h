#pragma once

// Events handed to a plugin's process call.

#include "orvella/vst3/base.h"

namespace orvella::vst3 {

struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 note_id;
};
static_assert(sizeof(NoteOnEvent) == 20 && offsetof(NoteOnEvent, velocity) == 8 && offsetof(NoteOnEvent, note_id) == 16);

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 note_id;
    float tuning;
};
static_assert(sizeof(NoteOffEvent) == 16 && offsetof(NoteOffEvent, note_id) == 8 && offsetof(NoteOffEvent, tuning) == 12);

struct DataEvent {
    uint32 size;
    uint32 type;
    const uint8* bytes;
};
static_assert(sizeof(DataEvent) == 16);

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 note_id;
};
static_assert(sizeof(PolyPressureEvent) == 12);

struct LegacyMIDICCOutEvent {
    uint8 control_number;
    int8 channel;
    int8 value;
    int8 value2;
};
static_assert(sizeof(LegacyMIDICCOutEvent) == 4);

inline constexpr uint16 kNoteOnEvent = 0;
inline constexpr uint16 kNoteOffEvent = 1;
inline constexpr uint16 kDataEvent = 2;
inline constexpr uint16 kPolyPressureEvent = 3;
inline constexpr uint16 kNoteExpressionValueEvent = 4;
inline constexpr uint16 kNoteExpressionTextEvent = 5;
inline constexpr uint16 kChordEvent = 6;
inline constexpr uint16 kScaleEvent = 7;
inline constexpr uint16 kLegacyMIDICCOutEvent = 65535;

inline constexpr uint16 kEventIsLive = 1u << 0;

// One event: a header, then the kind's record in a 24-byte union (the largest kind, a note
// expression text, holds a pointer after three 32-bit words).
struct Event {
    int32 bus_index;
    int32 sample_offset;
    double ppq_position;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent note_on;
        NoteOffEvent note_off;
        DataEvent data;
        PolyPressureEvent poly_pressure;
        LegacyMIDICCOutEvent midi_cc_out;
        alignas(8) uint8 raw[24];
    };
};
static_assert(sizeof(Event) == 48 && alignof(Event) == 8 && offsetof(Event, sample_offset) == 4 &&
              offsetof(Event, ppq_position) == 8 && offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 &&
              offsetof(Event, note_on) == 24);

class IEventList : public FUnknown {
public:
    virtual int32 getEventCount() = 0;
    // References in the standard; pointers here (the same ABI) so that a null can be refused.
    virtual tresult getEvent(int32 index, Event* e) = 0;
    virtual tresult addEvent(Event* e) = 0;
    static constexpr Uid iid = Uid::of(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

}  // namespace orvella::vst3
