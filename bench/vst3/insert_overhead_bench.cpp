// What our VST3 insert costs per 128-frame block on top of the plugin's own process call: the
// same plugin run through FileUnit's insert (render cell, pending parameters, editor edits,
// copies in and out, event sorting) and called directly with a prepared ProcessData.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cmath>
#include <vector>

#include "orvella/plugin_host/file_unit.h"
#include "orvella/plugin_host/vst3/host_application.h"
#include "orvella/plugin_host/vst3/module.h"
#include "orvella/plugin_host/vst3/parameter_changes.h"

namespace {

using namespace orvella;
using namespace orvella::vst3;

constexpr std::size_t kFrames = 128;

// ORVELLA_VST3_FIXTURE_DIR comes from the build as a preprocessor definition; the bundle under it
// is the small fixture plugin set.
std::string fixture_gain() { return std::string(ORVELLA_VST3_FIXTURE_DIR) + "/fixture-plugins.vst3"; }
std::string zam_eq() { return "/usr/lib/vst3/ZamEQ2.vst3"; }

// A missing bundle makes both benchmarks skip with "plugin not installed" rather than fail.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The bundle's first audio class.
std::string first_class(const std::string& path) {
    // Gives an empty string when the module does not load or lists no classes; that string is
    // passed unchecked as the class id to FileUnit::open.
    auto module = Vst3Module::load(path);
    if (!module) return {};
    auto classes = module.value()->classes();
    return classes.empty() ? std::string() : classes[0].cid;
}

void wrapped(benchmark::State& state, std::string path) {
    if (!exists(path)) return state.SkipWithError("plugin not installed");
    auto unit = FileUnit::open("vst3", path, first_class(path), 48000.0, kFrames);
    if (!unit) return state.SkipWithError(unit.error().c_str());
    auto insert = unit.value()->insert().take();
    AudioBuffer buffer(2, kFrames);
    // The signal is written once, before timing; each later iteration processes the previous
    // iteration's output in place.
    for (std::size_t c = 0; c < 2; ++c) {
        auto s = buffer.channel_mut(c);
        // A 0.25 amplitude sine at 0.05 radians per frame: about 382 Hz at 48 kHz.
        for (std::size_t i = 0; i < kFrames; ++i) s[i] = float(0.25 * std::sin(0.05 * double(i)));
    }
    for (auto _ : state) {
        insert->process(buffer, 0, kFrames);
        benchmark::DoNotOptimize(buffer.channel(0).data());
    }
}

// The plugin called as a host would with everything prepared: no cell, no copies, no queues.
void direct(benchmark::State& state, std::string path) {
    if (!exists(path)) return state.SkipWithError("plugin not installed");
    auto module = Vst3Module::load(path);
    if (!module) return state.SkipWithError(module.error().c_str());
    const auto classes = module.value()->classes();
    if (classes.empty()) return state.SkipWithError("no audio class");
    auto host = HostApplication::create();
    void* made = nullptr;
    // If creation fails, made stays null, so the adopted reference is empty and the check below
    // skips the run.
    module.value()->factory()->createInstance(reinterpret_cast<const char*>(classes[0].raw_cid.data()),
                                              IComponent::iid.tuid(), &made);
    auto component = Ref<IComponent>::adopt(static_cast<IComponent*>(made));
    if (!component || component->initialize(host.get()) != kResultOk) return state.SkipWithError("no component");
    auto processor = query<IAudioProcessor>(component.get());
    if (!processor) return state.SkipWithError("not a processor");

    BusInfo info{};
    // The same BusInfo is reused for both queries; a refused query falls back to two channels.
    const int32 in_channels = component->getBusInfo(kAudio, kInput, 0, info) == kResultOk ? info.channel_count : 2;
    const int32 out_channels = component->getBusInfo(kAudio, kOutput, 0, info) == kResultOk ? info.channel_count : 2;
    // Every audio bus is activated, although ProcessData below hands the plugin only the first
    // input and output bus.
    for (int32 i = 0; i < component->getBusCount(kAudio, kInput); ++i) component->activateBus(kAudio, kInput, i, 1);
    for (int32 i = 0; i < component->getBusCount(kAudio, kOutput); ++i) component->activateBus(kAudio, kOutput, i, 1);
    // Real-time mode, 32-bit float samples, at most kFrames per call, 48 kHz: the same block size
    // and rate FileUnit is opened with, so both sides do comparable work.
    ProcessSetup setup{kRealtime, kSample32, int32(kFrames), 48000.0};
    if (processor->setupProcessing(setup) != kResultOk || component->setActive(1) != kResultOk) {
        return state.SkipWithError("set-up refused");
    }
    processor->setProcessing(1);

    std::vector<std::vector<float>> in(static_cast<std::size_t>(in_channels), std::vector<float>(kFrames));
    std::vector<std::vector<float>> out(static_cast<std::size_t>(out_channels), std::vector<float>(kFrames));
    for (auto& c : in)
        for (std::size_t i = 0; i < kFrames; ++i) c[i] = float(0.25 * std::sin(0.05 * double(i)));
    std::vector<float*> in_ptrs, out_ptrs;
    for (auto& c : in) in_ptrs.push_back(c.data());
    for (auto& c : out) out_ptrs.push_back(c.data());
    // Channel count, silence flags cleared, then the per-channel pointer array, which must outlive
    // data.
    AudioBusBuffers in_bus{in_channels, 0, {in_ptrs.data()}};
    AudioBusBuffers out_bus{out_channels, 0, {out_ptrs.data()}};
    auto changes = ParameterChanges::create();
    auto output_changes = ParameterChanges::create();
    ProcessContext context{};
    context.sample_rate = 48000.0;
    // One input and one output bus, an empty input parameter queue, no event lists, and a context
    // with only the sample rate set.
    ProcessData data{kRealtime, kSample32, int32(kFrames), 1, 1, &in_bus, &out_bus, changes.get(), output_changes.get(),
                     nullptr, nullptr, &context};
    for (auto _ : state) {
        benchmark::DoNotOptimize(processor->process(data));
        // Cleared every call so that whatever the plugin reports does not pile up across
        // iterations.
        output_changes->clear();
        benchmark::DoNotOptimize(out[0].data());
    }
    // Teardown runs in reverse order of set-up; the processor reference is released before
    // terminate.
    processor->setProcessing(0);
    component->setActive(0);
    processor.reset();
    component->terminate();
}

// Each plugin is registered directly and through the insert; the difference between a pair's times
// is the insert's overhead.
BENCHMARK_CAPTURE(direct, fixture_gain, fixture_gain());
BENCHMARK_CAPTURE(wrapped, fixture_gain, fixture_gain());
BENCHMARK_CAPTURE(direct, zam_eq2, zam_eq());
BENCHMARK_CAPTURE(wrapped, zam_eq2, zam_eq());

}  // namespace

BENCHMARK_MAIN();
