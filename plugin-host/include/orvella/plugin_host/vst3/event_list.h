#pragma once

#include <cstddef>
#include <vector>

#include "orvella/plugin_host/vst3/host_object.h"
#include "orvella/vst3/events.h"

namespace orvella {

// The input events of one process call, up to 512, with room for all of them reserved at
// creation so that the render thread never allocates. Filled and cleared only by the holder of
// the unit's render cell.
class EventList final : public HostObject<EventList, vst3::IEventList> {
public:
    static constexpr std::size_t kCapacity = 512;
    static Ref<EventList> create() { return Ref<EventList>::adopt(new EventList()); }

    vst3::int32 getEventCount() override { return static_cast<vst3::int32>(events_.size()); }
    vst3::tresult getEvent(vst3::int32 index, vst3::Event* e) override;
    // kResultFalse, dropping the event, when 512 are held.
    vst3::tresult addEvent(vst3::Event* e) override;

    void clear() { events_.clear(); }
    std::size_t size() const { return events_.size(); }
    bool full() const { return events_.size() >= kCapacity; }
    // Orders the events by sample offset, keeping the order of events at one offset.
    void sort_by_offset();

private:
    friend class HostObject<EventList, vst3::IEventList>;
    EventList() { events_.reserve(kCapacity); }
    ~EventList() = default;

    std::vector<vst3::Event> events_;
};

}  // namespace orvella
