#include "orvella/plugin_host/vst3/event_list.h"

#include <algorithm>

namespace orvella {

using namespace vst3;

tresult EventList::getEvent(int32 index, Event* e) {
    if (index < 0 || std::size_t(index) >= events_.size() || !e) return kInvalidArgument;
    *e = events_[std::size_t(index)];
    return kResultOk;
}

tresult EventList::addEvent(Event* e) {
    if (!e) return kInvalidArgument;
    if (events_.size() >= kCapacity) return kResultFalse;
    events_.push_back(*e);
    return kResultOk;
}

void EventList::sort_by_offset() {
    // Insertion sort: stable, in place, and the list is short and almost always in order already.
    for (std::size_t i = 1; i < events_.size(); ++i) {
        const Event moving = events_[i];
        std::size_t j = i;
        while (j > 0 && events_[j - 1].sample_offset > moving.sample_offset) {
            events_[j] = events_[j - 1];
            --j;
        }
        events_[j] = moving;
    }
}

}  // namespace orvella
