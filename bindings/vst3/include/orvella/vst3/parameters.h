#pragma once

// Parameter changes handed to (and returned from) a plugin's process call. The host
// implements these, so out-parameters that the standard declares as references are declared
// as pointers (the same ABI) to let a null from a plugin be refused instead of written through.

#include "orvella/vst3/base.h"

namespace orvella::vst3 {

using ParamID = uint32;
using ParamValue = double;

class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32* sample_offset, ParamValue* value) = 0;
    virtual tresult addPoint(int32 sample_offset, ParamValue value, int32* index) = 0;
    static constexpr Uid iid = Uid::of(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

class IParameterChanges : public FUnknown {
public:
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID* id, int32* index) = 0;
    static constexpr Uid iid = Uid::of(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

}  // namespace orvella::vst3
