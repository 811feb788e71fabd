#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "orvella/midi.h"

namespace orvella {

// The events a live plugin instrument (CLAP or VST3) keeps between its send calls and the next
// render that reaches the plugin: up to kMaxQueuedEvents held inline, in the order they were
// sent. Both instruments use this one queue so that what survives a skipped block stays the same
// for both formats. Touched only by the render thread that owns the instrument; it needs no lock
// and never allocates.
class LiveEventQueue {
public:
    static constexpr std::size_t kCapacity = kMaxQueuedEvents;

    // Appends a copy; when the queue is full the event is dropped (false).
    bool push(const Event& event) {
        if (count_ == kCapacity) return false;
        events_[count_++] = event;
        return true;
    }

    const Event* begin() const { return events_.data(); }
    const Event* end() const { return events_.data() + count_; }
    std::size_t size() const { return count_; }

    // The events reached the plugin, or were given up.
    void clear() { count_ = 0; }

    // The block could not reach the plugin because the main thread held the render cell. The
    // note-offs stay, in order, for the next block, which they enter at its start: a note-off
    // lost here would leave its note sounding for good. Everything else goes with the skipped
    // block.
    void keep_note_offs() {
        const auto kept = std::remove_if(events_.begin(), events_.begin() + count_,
                                         [](const Event& e) { return e.kind != std::uint8_t(EventKind::NoteOff); });
        count_ = static_cast<std::size_t>(kept - events_.begin());
        for (std::size_t i = 0; i < count_; ++i) events_[i].time = 0;
    }

private:
    std::array<Event, kCapacity> events_{};
    std::size_t count_ = 0;
};

}  // namespace orvella
