// What our insert wrapper costs per 128-frame block on top of the plugin's own process call:
// the same plugin run through FileUnit's insert (render cell, parameter queue, copies in and
// out, event lists) and called directly with a prepared clap_process.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "orvella/clap_host/host.h"
#include "orvella/plugin_host/clap/retained_entry.h"
#include "orvella/plugin_host/file_unit.h"

namespace {

using namespace orvella;
using namespace orvella::clap;

// One block size serves as the largest block at open and activation and as the length of every
// process call, so each call is a full block.
constexpr std::size_t kFrames = 128;

struct Target {
    std::string path;
    std::string id;
};

// The fixture plugin comes from the build's fixture directory and ZamEQ2 from the system CLAP
// path; a missing file skips that case instead of failing it.
Target passthrough() { return {std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/fixture-plugins.clap", "org.orvella.fixture.passthrough"}; }
Target zam_eq() { return {"/usr/lib/clap/ZamEQ2.clap", "com.zamaudio.ZamEQ2"}; }

// Only checks that stat succeeds; a present but unloadable plugin is reported later through the
// open or entry error.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Writes the same 0.25 * sin(0.05 i) signal that direct puts into its inputs, so both paths start
// from equal audio.
void fill(AudioBuffer& buffer) {
    for (std::size_t c = 0; c < buffer.channel_count(); ++c) {
        auto s = buffer.channel_mut(c);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = float(0.25 * std::sin(0.05 * double(i)));
    }
}

// The buffer is filled once and processed in place, so each later iteration feeds the previous
// block's output back in.
void wrapped(benchmark::State& state, Target target) {
    if (!exists(target.path)) return state.SkipWithError("plugin not installed");
    auto unit = FileUnit::open("clap", target.path, target.id, 48000.0, kFrames);
    if (!unit) return state.SkipWithError(unit.error().c_str());
    auto insert = unit.value()->insert().take();
    AudioBuffer buffer(2, kFrames);
    fill(buffer);
    for (auto _ : state) {
        insert->process(buffer, 0, kFrames);
        // Keeps the in-place write observable so the process call is not elided.
        benchmark::DoNotOptimize(buffer.channel(0).data());
    }
}

// The plugin called as a host would with everything prepared and no copies.
void direct(benchmark::State& state, Target target) {
    if (!exists(target.path)) return state.SkipWithError("plugin not installed");
    auto entry = retained_entry(target.path);
    if (!entry) return state.SkipWithError(entry.error().c_str());
    auto created = instantiate(entry.value(), target.id.c_str(), std::make_shared<ClapRequests>());
    if (!created) return state.SkipWithError(created.error().c_str());
    InstanceRef instance = created.take();
    // A truthy result from activate is taken as failure; the arguments are 48 kHz, a smallest
    // block of 1 and a largest of kFrames.
    if (instance->activate(48000.0, 1, kFrames)) return state.SkipWithError("activation failed");
    const clap_plugin* p = instance->plugin();
    const auto* ports = instance->ext<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    clap_audio_port_info info{};
    // Two channels are assumed when the audio-ports extension is absent or a port-0 query fails;
    // input and output are queried separately.
    std::uint32_t in_channels = 2, out_channels = 2;
    if (ports && ports->get(p, 0, true, &info)) in_channels = info.channel_count;
    if (ports && ports->get(p, 0, false, &info)) out_channels = info.channel_count;

    std::vector<std::vector<float>> in(in_channels, std::vector<float>(kFrames)), out(out_channels, std::vector<float>(kFrames));
    for (auto& c : in)
        for (std::size_t i = 0; i < kFrames; ++i) c[i] = float(0.25 * std::sin(0.05 * double(i)));
    std::vector<float*> in_ptrs, out_ptrs;
    for (auto& c : in) in_ptrs.push_back(c.data());
    for (auto& c : out) out_ptrs.push_back(c.data());
    clap_audio_buffer in_buffer{in_ptrs.data(), nullptr, in_channels, 0, 0};
    clap_audio_buffer out_buffer{out_ptrs.data(), nullptr, out_channels, 0, 0};
    // An event list that always reports 0 events, and a sink that accepts and drops every event
    // the plugin emits.
    const clap_input_events no_events{nullptr, [](const clap_input_events*) -> std::uint32_t { return 0; },
                                      [](const clap_input_events*, std::uint32_t) -> const clap_event_header* {
                                          return nullptr;
                                      }};
    const clap_output_events sink{nullptr, [](const clap_output_events*, const clap_event_header*) { return true; }};
    // Steady time -1, one input and one output buffer, and no transport.
    clap_process process{-1, kFrames, nullptr, &in_buffer, &out_buffer, 1, 1, &no_events, &sink};

    // start_processing is optional in CLAP; only a present one that refuses skips the case.
    if (p->start_processing && !p->start_processing(p)) return state.SkipWithError("start refused");
    instance->note_processing_started();
    for (auto _ : state) {
        benchmark::DoNotOptimize(p->process(p, &process));
        benchmark::DoNotOptimize(out[0].data());
    }
}

// Each plugin runs direct first, then wrapped, each with its own copy of the target.
BENCHMARK_CAPTURE(direct, passthrough, passthrough());
BENCHMARK_CAPTURE(wrapped, passthrough, passthrough());
BENCHMARK_CAPTURE(direct, zam_eq2, zam_eq());
BENCHMARK_CAPTURE(wrapped, zam_eq2, zam_eq());

}  // namespace

BENCHMARK_MAIN();
