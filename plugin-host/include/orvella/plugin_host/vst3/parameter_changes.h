#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "orvella/plugin_host/vst3/host_object.h"
#include "orvella/vst3/parameters.h"

namespace orvella {

// The points of one parameter within one process call: up to 16, in offset order.
class ParamValueQueue final : public HostObject<ParamValueQueue, vst3::IParamValueQueue> {
public:
    static constexpr std::size_t kMaxPoints = 16;
    static Ref<ParamValueQueue> create() { return Ref<ParamValueQueue>::adopt(new ParamValueQueue()); }

    vst3::ParamID getParameterId() override { return id_; }
    vst3::int32 getPointCount() override { return static_cast<vst3::int32>(count_); }
    vst3::tresult getPoint(vst3::int32 index, vst3::int32* sample_offset, vst3::ParamValue* value) override;
    // A point at or before the last one replaces the last one's value; a 17th point replaces the
    // 16th. Always kResultOk.
    vst3::tresult addPoint(vst3::int32 sample_offset, vst3::ParamValue value, vst3::int32* index) override;

    // Takes the queue for a new id with no points (the host's side, under the render cell).
    void claim(vst3::ParamID id) {
        id_ = id;
        count_ = 0;
    }

private:
    friend class HostObject<ParamValueQueue, vst3::IParamValueQueue>;
    ParamValueQueue() = default;
    ~ParamValueQueue() = default;

    struct Point {
        vst3::int32 offset;
        double value;
    };
    std::array<Point, kMaxPoints> points_{};
    std::size_t count_ = 0;
    vst3::ParamID id_ = 0;
};

// The parameter changes of one process call: 256 queues made up front, so that the render
// thread adds points without allocating. Filled and cleared only by the holder of the unit's
// render cell; read by the plugin during the process call that receives them.
class ParameterChanges final : public HostObject<ParameterChanges, vst3::IParameterChanges> {
public:
    static constexpr std::size_t kMaxQueues = 256;
    static Ref<ParameterChanges> create() { return Ref<ParameterChanges>::adopt(new ParameterChanges()); }

    vst3::int32 getParameterCount() override { return static_cast<vst3::int32>(used_); }
    vst3::IParamValueQueue* getParameterData(vst3::int32 index) override;
    vst3::IParamValueQueue* addParameterData(const vst3::ParamID* id, vst3::int32* index) override;

    // The host's own way to add a point: the id's queue (found or claimed; the value is dropped
    // when all 256 hold other ids) gets the value clamped to 0..1.
    void push(vst3::ParamID id, vst3::int32 sample_offset, double value);
    // Empties the changes for the next process call.
    void clear() { used_ = 0; }
    std::size_t used() const { return used_; }

private:
    friend class HostObject<ParameterChanges, vst3::IParameterChanges>;
    ParameterChanges();
    ~ParameterChanges() = default;

    ParamValueQueue* queue_for(vst3::ParamID id, vst3::int32* index);

    std::array<Ref<ParamValueQueue>, kMaxQueues> queues_;
    std::size_t used_ = 0;
};

}  // namespace orvella
