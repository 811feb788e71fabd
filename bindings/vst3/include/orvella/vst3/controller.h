/*
 * Declares the edit-controller side of the VST3 binary interface: the ParameterInfo record a host
 * reads through getParameterInfo for each index below getParameterCount, the flag bits of that
 * record and of restartComponent, and three interfaces. A host hands its IComponentHandler to the
 * controller through setComponentHandler. The controller then reports each user edit to that
 * handler as beginEdit, any number of performEdit calls, then endEdit for the same id.
 */
#pragma once

// The edit controller of a VST3 plugin, the component handler the host gives it, and the
// mapping of MIDI controllers to parameters.

#include "orvella/vst3/base.h"
#include "orvella/vst3/component.h"
#include "orvella/vst3/parameters.h"
#include "orvella/vst3/view.h"

namespace orvella::vst3 {

using UnitID = int32;

// The static_assert below pins the layout. After the 4-byte id, each string takes 256 bytes
// (offsets 4, 260, 516), so step_count ends at 776. That offset is already 8-aligned for the
// double, and unit_id and flags close the record at 792 bytes.
struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 short_title;
    String128 units;
    int32 step_count;
    ParamValue default_normalized_value;
    UnitID unit_id;
    int32 flags;
};
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, short_title) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, step_count) == 772 && offsetof(ParameterInfo, default_normalized_value) == 776 &&
              offsetof(ParameterInfo, unit_id) == 784 && offsetof(ParameterInfo, flags) == 788);

// Bits of ParameterInfo::flags, combined with OR; an automatable list parameter, for example,
// carries 1 | 8 = 9.
inline constexpr int32 kParamCanAutomate = 1 << 0;
inline constexpr int32 kParamIsReadOnly = 1 << 1;
inline constexpr int32 kParamIsWrapAround = 1 << 2;
inline constexpr int32 kParamIsList = 1 << 3;
inline constexpr int32 kParamIsHidden = 1 << 4;
inline constexpr int32 kParamIsProgramChange = 1 << 15;
inline constexpr int32 kParamIsBypass = 1 << 16;

// Flags of IComponentHandler::restartComponent.
inline constexpr int32 kReloadComponent = 1 << 0;
inline constexpr int32 kIoChanged = 1 << 1;
// These bits are ORed too: asking the host to refresh both values and titles passes 4 | 16 = 20.
inline constexpr int32 kParamValuesChanged = 1 << 2;
inline constexpr int32 kLatencyChanged = 1 << 3;
inline constexpr int32 kParamTitlesChanged = 1 << 4;
inline constexpr int32 kMidiCCAssignmentChanged = 1 << 5;

// The name of the editor view a host asks createView for.
inline constexpr const char* kViewTypeEditor = "editor";

// The host implements this interface; performEdit takes the value in the normalized range 0 to 1,
// as every ParamValue named value_normalized here.
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue value_normalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
    static constexpr Uid iid = Uid::of(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IEditController : public IPluginBase {
public:
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 param_index, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue value_normalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value_normalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue value_normalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plain_value) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
    static constexpr Uid iid = Uid::of(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

// MIDI controller numbers beyond the 128 controllers of the MIDI standard.
using CtrlNumber = int16;
inline constexpr CtrlNumber kAfterTouch = 128;
inline constexpr CtrlNumber kPitchBend = 129;

class IMidiMapping : public FUnknown {
public:
    // The plugin writes into id the parameter that this controller number drives on that bus and
    // channel; 0 to 127 are MIDI controllers, and 128 and 129 are the values declared above.
    virtual tresult getMidiControllerAssignment(int32 bus_index, int16 channel, CtrlNumber midi_controller_number,
                                                ParamID& id) = 0;
    static constexpr Uid iid = Uid::of(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
};

}  // namespace orvella::vst3
