#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture_probe.h"
#include "orvella/plugin_host/vst3/text.h"
#include "orvella/vst3/base.h"

namespace orvella::test {

inline std::string vst3_fixture(const std::string& name) {
    return std::string(ORVELLA_VST3_FIXTURE_DIR) + "/" + name + ".vst3";
}
inline std::string vst3_fixture_library(const std::string& name) {
    return vst3_fixture(name) + "/Contents/x86_64-linux/" + name + ".so";
}
inline const std::string& vst3_fixtures() {
    static const std::string path = vst3_fixture("fixture-plugins");
    return path;
}

// The class id of the fixture class at an index of its class table, as the host spells it.
inline std::string vst3_fixture_cid(int index) {
    return cid_to_hex(vst3::Uid::of(0x0A000000u | std::uint32_t(index), 0x4F52564C, 0x46495854, 0x434F4D50).bytes);
}
// Indices of the fixture's class table.
enum FixtureClass {
    kGain, kSingle, kMono, kAux, kInstrument, kInstrumentUnflagged, kLatency, kKeepsHost, kRefusesInit,
    kNotProcessor, kControllerFails, kSetupRefuses, kActivateRefuses, kProcessFalse, kCrash, kHang, kHugeBus,
    kParams, kStateRefuses, kTooManyParams, kRequests, kRunLoopEditor, kExclusiveState, kTimerDropsTimer,
    kHandlerDropsHandler, kClosedDescriptor, kLeavesHandlers, kAttachFailsLeavingHandlers,
    kFixtureClassCount  // the number of audio classes
};

// The test-only functions of a fixture module (the library is loaded here too when the host has
// not loaded it yet; both share one copy).
class Vst3Probe {
public:
    explicit Vst3Probe(const std::string& bundle_name = "fixture-plugins") {
        library_ = dlopen(vst3_fixture_library(bundle_name).c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!library_) throw std::runtime_error("fixture library does not load: " + bundle_name);
    }
    ~Vst3Probe() { dlclose(library_); }
    Vst3Probe(const Vst3Probe&) = delete;
    Vst3Probe& operator=(const Vst3Probe&) = delete;

    Vst3FixtureCounts counts() const { return fn<Vst3FixtureCountsFn>("orvella_vst3_fixture_counts")(); }
    void clear() const { fn<Vst3FixtureClearFn>("orvella_vst3_fixture_clear")(); }
    std::string calls() const { return fn<Vst3FixtureCallLogFn>("orvella_vst3_fixture_calls")(); }
    std::vector<Vst3FixtureEvent> events() const {
        std::vector<Vst3FixtureEvent> list;
        const auto count = fn<Vst3FixtureEventCountFn>("orvella_vst3_fixture_event_count")();
        for (std::uint32_t i = 0; i < count; ++i) list.push_back(fn<Vst3FixtureEventFn>("orvella_vst3_fixture_event")(i));
        return list;
    }
    // The notes (channel * 128 + key) that the instrument which processed last holds, ascending.
    std::vector<int> sounding() const {
        std::uint16_t notes[16 * 128];
        const std::uint32_t count = fn<Vst3FixtureSoundingFn>("orvella_vst3_fixture_sounding")(notes, 16 * 128);
        return std::vector<int>(notes, notes + (count < 16 * 128 ? count : 16 * 128));
    }

private:
    template <class F>
    F fn(const char* name) const {
        auto* f = reinterpret_cast<F>(dlsym(library_, name));
        if (!f) throw std::runtime_error(std::string("fixture function missing: ") + name);
        return f;
    }
    void* library_;
};

// The .vst3 bundles of the Debian zam-plugins package; empty when the package is not installed.
inline std::vector<std::string> zam_vst3_bundles() {
    std::vector<std::string> bundles;
    FILE* list = popen("dpkg -L zam-plugins 2>/dev/null", "r");
    char line[512];
    while (list && fgets(line, sizeof line, list)) {
        std::string path = line;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        if (path.size() > 5 && path.compare(path.size() - 5, 5, ".vst3") == 0) bundles.push_back(path);
    }
    if (list) pclose(list);
    return bundles;
}

}  // namespace orvella::test
