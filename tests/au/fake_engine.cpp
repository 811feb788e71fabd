/*
 * Implements FakeEngine's function table. Each fake_ function first appends a FakeCall to the
 * shared instance, so calls holds every engine call in order. Handles are heap FakeInsert objects
 * numbered from nextId and cast to and from OvInsert. live counts the handles made and not yet
 * freed. summary turns the recorded calls into the short lines the tests compare, and clear
 * returns the instance to its starting values.
 */
#include "fake_engine.h"

#include <cstdio>

namespace orvella::au::test {

namespace {

// The fake's own handle, passed around as the engine's opaque pointer.
struct FakeInsert {
    int id;
};

// Every handle this fake hands out is a FakeInsert, so casting back is how its id is read.
FakeInsert* as_fake(const OvInsert* handle) { return reinterpret_cast<FakeInsert*>(const_cast<OvInsert*>(handle)); }

FakeEngine& fake() { return FakeEngine::instance(); }

// A null handle reports id 0, the same value recorded for new calls.
int id_of(const OvInsert* handle) { return handle ? as_fake(handle)->id : 0; }

OvInsert* fake_new(const char* kind, uint32_t maxFrames, double rate) {
    fake().calls.push_back(FakeCall{"new", 0, kind ? kind : "", rate, maxFrames, false, nullptr});
    // A refused new is still recorded but takes no id and leaves live unchanged, so the next
    // success gets the next number.
    if (fake().failNew) return nullptr;
    ++fake().live;
    return reinterpret_cast<OvInsert*>(new FakeInsert{fake().nextId++});
}

void fake_free(OvInsert* handle) {
    fake().calls.push_back(FakeCall{"free", id_of(handle), "", 0, 0, false, nullptr});
    // onFree runs after the call is recorded and before deletion, so a test can look at the unit
    // mid-free. live drops only for a real handle, and deleting null does nothing.
    if (fake().onFree) fake().onFree(id_of(handle));
    if (handle) --fake().live;
    delete as_fake(handle);
}

uint32_t fake_latency(const OvInsert* handle) {
    fake().calls.push_back(FakeCall{"latency", id_of(handle), "", 0, 0, false, nullptr});
    return fake().latencyFrames;
}

int32_t fake_process(OvInsert* handle, float* left, float* right, uint32_t frames) {
    fake().calls.push_back(FakeCall{"process", id_of(handle), "", 0, frames, right != nullptr, left});
    // Processing works in place. With right null only left is touched, which summary reports as
    // mono.
    for (uint32_t i = 0; i < frames; ++i) {
        left[i] = 2 * left[i] + 1;
        if (right) right[i] = 3 * right[i] + 1;
    }
    return 0;
}

void fake_reset(OvInsert* handle) { fake().calls.push_back(FakeCall{"reset", id_of(handle), "", 0, 0, false, nullptr}); }

int32_t fake_set(OvInsert* handle, const char* key, double value) {
    fake().calls.push_back(FakeCall{"set", id_of(handle), key, value, 0, false, nullptr});
    return 0;
}

}  // namespace

FakeEngine& FakeEngine::instance() {
    static FakeEngine engine;
    return engine;
}

const EngineFunctions& FakeEngine::functions() {
    // The functions are listed in EngineFunctions' member order, because aggregate initialisation
    // assigns by position.
    static constexpr EngineFunctions table{fake_new, fake_free, fake_latency, fake_process, fake_reset, fake_set};
    return table;
}

void FakeEngine::clear() {
    calls.clear();
    failNew = false;
    latencyFrames = 0;
    // nextId goes back to 1 so a test's first handle is always id 1, as the expected summaries
    // assume.
    nextId = 1;
    live = 0;
    onFree = nullptr;
}

std::vector<FakeCall> FakeEngine::callsOf(const std::string& function) const {
    std::vector<FakeCall> out;
    for (const FakeCall& c : calls)
        if (c.function == function) out.push_back(c);
    return out;
}

std::vector<std::string> FakeEngine::summary() const {
    std::vector<std::string> out;
    // snprintf cuts a line longer than the buffer rather than writing past it.
    char text[160];
    for (const FakeCall& c : calls) {
        // %g prints 48000 for a rate and 1 or 0.125 for values, matching strings such as "set 2
        // mix=1".
        if (c.function == "new")
            std::snprintf(text, sizeof text, "new %s %u %g", c.text.c_str(), c.frames, c.value);
        else if (c.function == "set")
            std::snprintf(text, sizeof text, "set %d %s=%g", c.handle, c.text.c_str(), c.value);
        else if (c.function == "process")
            std::snprintf(text, sizeof text, "process %d %u %s", c.handle, c.frames, c.right ? "stereo" : "mono");
        else
            std::snprintf(text, sizeof text, "%s %d", c.function.c_str(), c.handle);
        out.push_back(text);
    }
    return out;
}

}  // namespace orvella::au::test
