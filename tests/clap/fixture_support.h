/*
 * Helpers shared by the CLAP tests. fixture_path and fixtures() build and cache paths to the
 * fixture .clap libraries. FixtureProbe dlopens a fixture and calls its exported test-only
 * functions to read back what the plugin recorded, such as init calls, the call log, events and
 * process counts. zam_clap_files asks dpkg whether a system package is installed and lists its
 * .clap files.
 */
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture_probe.h"

namespace orvella::test {

inline std::string fixture_path(const std::string& name) {
    // Every fixture lives at the fixture directory, a slash, its name and ".clap".
    return std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/" + name + ".clap";
}
inline const std::string& fixtures() {
    // A function-local static is built once on first call, and the returned reference stays valid
    // for the whole run.
    static const std::string path = fixture_path("fixture-plugins");
    return path;
}

// The test-only functions of a fixture library (loaded here too when the host has not yet;
// the host's own loading then finds it loaded and still initialises it once).
class FixtureProbe {
public:
    explicit FixtureProbe(const std::string& path = fixtures()) {
        // If the host already loaded this path, dlopen returns the existing handle and adds a
        // reference, so the probe reads the same fixture state the host sees.
        library_ = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!library_) throw std::runtime_error("fixture library is not loaded: " + path);
    }
    // Drops only the probe's own reference; a library still held by a retained entry stays
    // resident.
    ~FixtureProbe() { dlclose(library_); }
    // Copying is deleted because two copies would each dlclose the one handle.
    FixtureProbe(const FixtureProbe&) = delete;
    FixtureProbe& operator=(const FixtureProbe&) = delete;

    int init_calls() const { return fn<FixtureInitCallsFn>("orvella_fixture_init_calls")(); }
    std::string init_path() const { return fn<FixtureInitPathFn>("orvella_fixture_init_path")(); }
    void clear() const { fn<FixtureClearFn>("orvella_fixture_clear")(); }
    std::string calls() const { return fn<FixtureCallLogFn>("orvella_fixture_calls")(); }
    std::vector<FixtureEvent> events() const {
        std::vector<FixtureEvent> list;
        const auto count = fn<FixtureEventCountFn>("orvella_fixture_event_count")();
        // The count is read once up front, and each event is then fetched by index through a fresh
        // symbol lookup.
        for (std::uint32_t i = 0; i < count; ++i) list.push_back(fn<FixtureEventFn>("orvella_fixture_event")(i));
        return list;
    }
    std::uint32_t process_calls() const { return fn<FixtureProcessCallsFn>("orvella_fixture_process_calls")(); }
    std::uint32_t last_frames() const { return fn<FixtureLastFramesFn>("orvella_fixture_last_frames")(); }
    void set_latency(std::uint32_t frames) const { fn<FixtureSetLatencyFn>("orvella_fixture_set_latency")(frames); }
    // The notes (channel * 128 + key) that the instrument which processed last holds, ascending.
    std::vector<int> sounding() const {
        // Room for every channel and key pair: 16 channels times 128 keys, 2048 entries.
        std::uint16_t notes[16 * 128];
        const std::uint32_t count = fn<FixtureSoundingFn>("orvella_fixture_sounding")(notes, 16 * 128);
        // The reported count is clamped to the buffer size before the vector is built from it.
        return std::vector<int>(notes, notes + std::min<std::uint32_t>(count, 16 * 128));
    }

private:
    template <class F>
    F fn(const char* name) const {
        // Looks up the exported symbol by name and casts it to the function type F, which the
        // caller must match. A missing symbol throws instead of returning null.
        auto* f = reinterpret_cast<F>(dlsym(library_, name));
        if (!f) throw std::runtime_error(std::string("fixture function missing: ") + name);
        return f;
    }
    void* library_;
};

// The .clap files of the Debian zam-plugins package; empty when the package is not installed.
inline std::vector<std::string> zam_clap_files() {
    std::vector<std::string> files;
    // stderr is discarded, so an absent package yields text that cannot match the status check
    // below.
    FILE* status = popen("dpkg-query -W -f='${Status}' zam-plugins 2>/dev/null", "r");
    char line[512];
    std::string text;
    while (status && fgets(line, sizeof line, status)) text += line;
    if (status) pclose(status);
    // Any status other than exactly this text, including empty output when popen fails, gives an
    // empty list.
    if (text != "install ok installed") return files;
    FILE* list = popen("dpkg -L zam-plugins", "r");
    while (list && fgets(line, sizeof line, list)) {
        std::string path = line;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        // Only lines longer than five characters that end in ".clap" are kept, so a bare ".clap"
        // is excluded.
        if (path.size() > 5 && path.compare(path.size() - 5, 5, ".clap") == 0) files.push_back(path);
    }
    if (list) pclose(list);
    return files;
}

}  // namespace orvella::test
