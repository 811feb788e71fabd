/*
 * Fixed-capacity event lists handed to a plugin's process call. The input list copies host events
 * into slots and keeps a separate order of slot indices that sort_by_time rearranges. The output
 * list stores what the plugin pushes, cut to the bytes its type is known to hold. Both reach the
 * plugin through view(), whose ctx points back at the list, so a view is usable only while its
 * list lives.
 */
#include "orvella/clap_host/event_lists.h"

#include <algorithm>
#include <cstring>

#include "orvella/stable_sort_in_place.h"

namespace orvella {

using namespace clap;

// The copy length is the smaller of the declared size and the size known for the type. An unknown
// type or space keeps only its header, and an event declaring fewer bytes than its type keeps just
// those.
std::size_t readable_event_size(const clap_event_header& event) {
    std::size_t known = sizeof(clap_event_header);
    if (event.space_id == CLAP_CORE_EVENT_SPACE_ID) {
        switch (event.type) {
            case CLAP_EVENT_NOTE_ON:
            case CLAP_EVENT_NOTE_OFF:
            case CLAP_EVENT_NOTE_CHOKE:
            case CLAP_EVENT_NOTE_END: known = sizeof(clap_event_note); break;
            case CLAP_EVENT_NOTE_EXPRESSION: known = 40; break;
            case CLAP_EVENT_PARAM_VALUE:
            case CLAP_EVENT_PARAM_MOD: known = sizeof(clap_event_param_value); break;
            case CLAP_EVENT_PARAM_GESTURE_BEGIN:
            case CLAP_EVENT_PARAM_GESTURE_END: known = 20; break;
            case CLAP_EVENT_MIDI: known = sizeof(clap_event_midi); break;
            case CLAP_EVENT_MIDI_SYSEX: known = 40; break;
            case CLAP_EVENT_MIDI2: known = 36; break;
            default: break;
        }
    }
    return std::min<std::size_t>(event.size, known);
}

// The order is kept in 16-bit indices; no list needs more than 65536 events.
InputEventList::InputEventList(std::size_t capacity)
    : slots_(std::min<std::size_t>(capacity, 65536)), order_(slots_.size()) {}

bool InputEventList::push(const clap_event_header& event, std::size_t record_size) {
    // Records shorter than a header or longer than a slot are refused, as is any push once the
    // list is full.
    if (full() || record_size > sizeof(EventSlot) || record_size < sizeof(clap_event_header)) return false;
    std::memcpy(slots_[count_].bytes, &event, record_size);
    order_[count_] = static_cast<std::uint16_t>(count_);
    ++count_;
    return true;
}

void InputEventList::sort_by_time() {
    // Only the indices move, and the sort is stable, so two events at the same time stay in push
    // order.
    stable_sort_in_place(order_.begin(), order_.begin() + count_, [&](std::uint16_t slot) {
        return reinterpret_cast<const clap_event_header*>(slots_[slot].bytes)->time;
    });
}

const clap_event_header* InputEventList::at(std::size_t index) const {
    if (index >= count_) return nullptr;
    return reinterpret_cast<const clap_event_header*>(slots_[order_[index]].bytes);
}

clap_input_events InputEventList::view() const {
    clap_input_events events{};
    events.ctx = const_cast<InputEventList*>(this);
    events.size = [](const clap_input_events* list) -> std::uint32_t {
        if (!list || !list->ctx) return 0;
        return static_cast<std::uint32_t>(static_cast<const InputEventList*>(list->ctx)->size());
    };
    events.get = [](const clap_input_events* list, std::uint32_t index) -> const clap_event_header* {
        if (!list || !list->ctx) return nullptr;
        return static_cast<const InputEventList*>(list->ctx)->at(index);
    };
    return events;
}

OutputEventList::OutputEventList(std::size_t capacity) : slots_(capacity) {}

const clap_event_header* OutputEventList::at(std::size_t index) const {
    if (index >= count_) return nullptr;
    return reinterpret_cast<const clap_event_header*>(slots_[index].bytes);
}

bool OutputEventList::push(const clap_event_header* event) {
    if (!event || event->size < sizeof(clap_event_header)) return false;
    // A full list still answers true, so the plugin is not told of the loss; the dropped count
    // records it.
    if (count_ == slots_.size()) {
        ++dropped_;
        return true;
    }
    const std::size_t bytes = readable_event_size(*event);
    unsigned char* slot = slots_[count_].bytes;
    // The slot is zeroed before the copy and the header's size rewritten to the copied length, so
    // a reader never goes past the copied bytes.
    std::memset(slot, 0, sizeof(EventSlot));
    std::memcpy(slot, event, bytes);
    reinterpret_cast<clap_event_header*>(slot)->size = static_cast<std::uint32_t>(bytes);
    ++count_;
    return true;
}

clap_output_events OutputEventList::view() const {
    clap_output_events events{};
    events.ctx = const_cast<OutputEventList*>(this);
    events.try_push = [](const clap_output_events* list, const clap_event_header* event) {
        if (!list || !list->ctx) return false;
        return static_cast<OutputEventList*>(list->ctx)->push(event);
    };
    return events;
}

}  // namespace orvella
