#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvella/clap.h"

namespace orvella {

// Room for one event of any kind this host builds or keeps (the largest, a parameter value,
// takes 56 bytes).
struct alignas(8) EventSlot {
    unsigned char bytes[64];
};

// The events handed to a plugin as in_events: a fixed number of slots allocated up front, so
// queuing never allocates. Events are queued in any order and sorted stably by time before the
// plugin sees them, since plugins rely on time order.
class InputEventList {
public:
    explicit InputEventList(std::size_t capacity);

    std::size_t size() const { return count_; }
    std::size_t capacity() const { return slots_.size(); }
    bool full() const { return count_ == slots_.size(); }
    // Copies the event in; false when the list is full or the record does not fit a slot.
    bool push(const clap::clap_event_header& event, std::size_t record_size);
    // Stable by time; costs one pass when the events are in order already. Never allocates.
    void sort_by_time();
    void clear() { count_ = 0; }
    // The event at an index of the (sorted) order; null past the end.
    const clap::clap_event_header* at(std::size_t index) const;

    // The list as the plugin sees it; valid while this list is neither moved nor destroyed.
    clap::clap_input_events view() const;

private:
    std::vector<EventSlot> slots_;
    std::vector<std::uint16_t> order_;
    std::size_t count_ = 0;
};

// The out_events list offered to a plugin: a fixed number of slots; events beyond them are
// dropped while the plugin is still answered as usual, so a chatty plugin can neither grow
// memory on the render thread nor be told of a failure it cannot act on. An event's own size
// field is never trusted for copying.
class OutputEventList {
public:
    explicit OutputEventList(std::size_t capacity);

    std::size_t size() const { return count_; }
    std::size_t dropped() const { return dropped_; }
    void clear() {
        count_ = 0;
        dropped_ = 0;
    }
    const clap::clap_event_header* at(std::size_t index) const;

    // The plugin's try_push: false only for a malformed event (null, or shorter than a header).
    bool push(const clap::clap_event_header* event);

    clap::clap_output_events view() const;

private:
    std::vector<EventSlot> slots_;
    std::size_t count_ = 0;
    std::size_t dropped_ = 0;
};

// How many bytes of an event may be read: the size the event claims, but never more than the
// standard's record for its type (the header alone for types not known here).
std::size_t readable_event_size(const clap::clap_event_header& event);

}  // namespace orvella
