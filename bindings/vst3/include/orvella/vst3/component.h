/*
 * Declares the VST3 processing-component interface and its bus records. Buses are addressed by
 * media type, direction and an index below getBusCount, and getBusInfo fills a caller-owned
 * BusInfo.
 */
#pragma once

// The processing component of a VST3 plugin: its buses and its state.

#include "orvella/vst3/base.h"

namespace orvella::vst3 {

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;

inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;
inline constexpr uint32 kDefaultActive = 1u << 0;

// name is 128 UTF-16 units, 256 bytes from offset 12, so bus_type lands at 268 and the record
// totals 276.
struct BusInfo {
    MediaType media_type;
    BusDirection direction;
    int32 channel_count;
    String128 name;
    BusType bus_type;
    uint32 flags;
};
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, channel_count) == 8 && offsetof(BusInfo, name) == 12 &&
              offsetof(BusInfo, bus_type) == 268 && offsetof(BusInfo, flags) == 272);

struct RoutingInfo {
    MediaType media_type;
    int32 bus_index;
    int32 channel;
};
static_assert(sizeof(RoutingInfo) == 12);

// FUnknown's three and IPluginBase's two functions come first, so getControllerClassId is vtable
// slot 5 counting from 0; reordering these declarations would call the wrong plugin function.
class IComponent : public IPluginBase {
public:
    virtual tresult getControllerClassId(TUID class_id) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& in_info, RoutingInfo& out_info) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    static constexpr Uid iid = Uid::of(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

}  // namespace orvella::vst3
