// What the audio unit adds on top of the engine: one render through the unit's render block
// (parameter check, pull, copy, process) against ov_insert_process on the same block.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "OrvellaEffectUnit.h"
#include "orvella.h"

namespace {

using orvella::au::OrvellaEffectUnit;

// Fills a buffer with a sine of amplitude 0.5, assuming a 48 kHz rate; at 440 Hz one cycle spans
// about 109 samples.
std::vector<float> tone(std::size_t frames, double hz) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = float(0.5 * std::sin(2 * M_PI * hz * double(i) / 48000.0));
    return out;
}

void BM_UnitRender(benchmark::State& state) {
    const auto frames = AUAudioFrameCount(state.range(0));
    // A nonzero second argument leaves the output buffers null, which under the audio unit
    // convention asks the render block to supply its own memory.
    const bool inPlace = state.range(1) != 0;
    const AudioComponentDescription description{kAudioUnitType_Effect, OSTypeFromText("ovtp"), OSTypeFromText("Orvl"), 0, 0};
    auto unit = AUAudioUnit::alloc_init<OrvellaEffectUnit>(description, 0, nullptr);
    const AVAudioFormat format = AVAudioFormat::standardFormat(48000, 2);
    (*unit->inputBusses())[0]->setFormat(format, nullptr);
    (*unit->outputBusses())[0]->setFormat(format, nullptr);
    // The render block is only taken once render resources are allocated, so a failed allocation
    // skips the case.
    if (!unit->allocateRenderResourcesAndReturnError(nullptr)) {
        state.SkipWithError("allocation failed");
        return;
    }
    AUInternalRenderBlock block = unit->internalRenderBlock();
    const std::vector<float> left = tone(frames, 440), right = tone(frames, 660);
    std::vector<float> outLeft(frames), outRight(frames);
    // The storage is sized for two buffers because AudioBufferList declares only one inline, so
    // the list is laid over these bytes.
    alignas(AudioBufferList) unsigned char storage[AudioBufferListSizeForBuffers(2)];
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    // Copies n frames of the precomputed tones into the unit's input buffers; this relies on n
    // never exceeding frames.
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n,
                                      NSInteger, AudioBufferList* input) -> OSStatus {
        std::copy_n(left.data(), n, static_cast<float*>(input->mBuffers[0].mData));
        std::copy_n(right.data(), n, static_cast<float*>(input->mBuffers[1].mData));
        return noErr;
    };
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp timestamp{};
    for (auto _ : state) {
        // The list is rebuilt every iteration because a render can replace null buffer pointers
        // with its own.
        list->mNumberBuffers = 2;
        // Four bytes per float sample, one channel per buffer: 512 frames give 2048 bytes.
        list->mBuffers[0] = AudioBuffer{1, frames * 4, inPlace ? nullptr : outLeft.data()};
        list->mBuffers[1] = AudioBuffer{1, frames * 4, inPlace ? nullptr : outRight.data()};
        benchmark::DoNotOptimize(block(&flags, &timestamp, frames, 0, list, nullptr, pull));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
// Six cases in all: 64, 512 and 4096 frames, each rendered into caller buffers and in place.
BENCHMARK(BM_UnitRender)->ArgsProduct({{64, 512, 4096}, {0, 1}})->ArgNames({"frames", "in_place"});

void BM_ExportedProcess(benchmark::State& state) {
    const auto frames = uint32_t(state.range(0));
    OvInsert* insert = ov_insert_new("tape-machine", 4096, 48000);
    if (insert == nullptr) {
        state.SkipWithError("no tape-machine insert");
        return;
    }
    const std::vector<float> left = tone(frames, 440), right = tone(frames, 660);
    std::vector<float> l(frames), r(frames);
    for (auto _ : state) {
        // Processing overwrites l and r, so the tone is restored before each pass and every pass
        // sees the same input.
        std::copy(left.begin(), left.end(), l.begin());
        std::copy(right.begin(), right.end(), r.begin());
        benchmark::DoNotOptimize(ov_insert_process(insert, l.data(), r.data(), frames));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
    // The skip path returns before the insert exists, so there is nothing to free there.
    ov_insert_free(insert);
}
BENCHMARK(BM_ExportedProcess)->Arg(64)->Arg(512)->Arg(4096)->ArgName("frames");

}  // namespace

BENCHMARK_MAIN();
