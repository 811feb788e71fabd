/*
 * Fixed-capacity parameter-change queues that are handed to the plugin's process call. Every queue
 * is created up front. queue_for claims the next free one for a new id and counts it in used_, and
 * push clamps values to 0..1 before adding them as points.
 */
#include "orvella/plugin_host/vst3/parameter_changes.h"

#include <algorithm>

namespace orvella {

using namespace vst3;

tresult ParamValueQueue::getPoint(int32 index, int32* sample_offset, ParamValue* value) {
    if (index < 0 || std::size_t(index) >= count_ || !sample_offset || !value) return kInvalidArgument;
    *sample_offset = points_[std::size_t(index)].offset;
    *value = points_[std::size_t(index)].value;
    return kResultOk;
}

// Points are kept in rising offset order. A point at or before the last offset only replaces the
// last value: pushing offset 0 twice, first with 0.2 and then 0.7, leaves one point holding 0.7. A
// full queue overwrites its last slot.
tresult ParamValueQueue::addPoint(int32 sample_offset, ParamValue value, int32* index) {
    std::size_t at;
    if (count_ > 0 && points_[count_ - 1].offset >= sample_offset) {
        at = count_ - 1;
        points_[at].value = value;
    } else if (count_ == kMaxPoints) {
        at = kMaxPoints - 1;
        points_[at] = {sample_offset, value};
    } else {
        at = count_++;
        points_[at] = {sample_offset, value};
    }
    if (index) *index = static_cast<int32>(at);
    return kResultOk;
}

// Allocating every queue here means queue_for only claims queues and never creates them.
ParameterChanges::ParameterChanges() {
    for (auto& queue : queues_) queue = ParamValueQueue::create();
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || std::size_t(index) >= used_) return nullptr;
    return queues_[std::size_t(index)].get();
}

// Searches the claimed queues in order. When all kMaxQueues are taken by other ids it returns
// null, and push then drops the change.
ParamValueQueue* ParameterChanges::queue_for(ParamID id, int32* index) {
    for (std::size_t i = 0; i < used_; ++i) {
        if (queues_[i]->getParameterId() == id) {
            if (index) *index = static_cast<int32>(i);
            return queues_[i].get();
        }
    }
    if (used_ == kMaxQueues) return nullptr;
    ParamValueQueue* queue = queues_[used_].get();
    queue->claim(id);
    if (index) *index = static_cast<int32>(used_);
    ++used_;
    return queue;
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID* id, int32* index) {
    if (!id) return nullptr;
    return queue_for(*id, index);
}

void ParameterChanges::push(ParamID id, int32 sample_offset, double value) {
    ParamValueQueue* queue = queue_for(id, nullptr);
    if (!queue) return;
    queue->addPoint(sample_offset, std::clamp(value, 0.0, 1.0), nullptr);
}

}  // namespace orvella
