#pragma once
// A recording engine for the audio unit's tests: records every call with its arguments and
// handle, can refuse to start, reports a chosen latency, and processes in a way that shows
// which channel went where (left: 2x + 1, right: 3x + 1).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EngineFunctions.h"

namespace orvella::au::test {

struct FakeCall {
    std::string function;  // "new", "free", "latency", "process", "reset", "set"
    int handle = 0;        // 0 for "new"; the id of the handle otherwise
    std::string text;      // kind for "new", key for "set"
    double value = 0;      // sample rate for "new", value for "set"
    uint32_t frames = 0;   // max frames for "new", frames for "process"
    bool right = false;    // "process": a right channel was given
    const float* left = nullptr;
};

class FakeEngine {
public:
    static FakeEngine& instance();
    static const EngineFunctions& functions();

    void clear();
    std::vector<FakeCall> callsOf(const std::string& function) const;
    // "new", "free 1", "set mix=0.25", "process 1 512 stereo" ...: the order in brief.
    std::vector<std::string> summary() const;
    int liveHandles() const { return live; }

    std::vector<FakeCall> calls;
    bool failNew = false;
    uint32_t latencyFrames = 0;
    std::function<void(int handle)> onFree;  // runs inside the free, before the handle goes
    int nextId = 1;
    int live = 0;
};

}  // namespace orvella::au::test
