#pragma once
// The engine functions the audio unit calls, as a table: liborvella's exported ov_insert_*
// functions by default; tests put a recording engine in their place.

#include <cstdint>

#include "orvella.h"

namespace orvella::au {

struct EngineFunctions {
    OvInsert* (*insertNew)(const char* kind, uint32_t maxFrames, double sampleRate);
    void (*insertFree)(OvInsert* handle);
    uint32_t (*insertLatency)(const OvInsert* handle);
    int32_t (*insertProcess)(OvInsert* handle, float* left, float* right, uint32_t frames);
    void (*insertReset)(OvInsert* handle);
    int32_t (*insertSetParam)(OvInsert* handle, const char* key, double value);

    static const EngineFunctions& liborvella();
};

}  // namespace orvella::au
