// One second of 48 kHz stereo audio through each processor whose kernel is part of the engine,
// in blocks of 128 frames (one control block each), at the table defaults. The "realtime"
// counter is seconds of audio processed per second of CPU time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orvella/airwindows/processor.h"

namespace {

using namespace orvella::airwindows;

constexpr std::size_t kRate = 48000;
constexpr std::size_t kBlock = 128;

std::vector<float> noise(std::uint32_t seed) {
    std::vector<float> out(kRate);
    for (float& s : out) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        s = 0.5f * (float(seed) / 2147483648.0f - 1.0f);
    }
    return out;
}

void one_second_stereo(benchmark::State& state, std::size_t kind) {
    Processor p = *Processor::create(kind, double(kRate));
    const std::vector<float> source_left = noise(1), source_right = noise(2);
    std::vector<float> left = source_left, right = source_right;
    for (auto _ : state) {
        state.PauseTiming();
        left = source_left;
        right = source_right;
        state.ResumeTiming();
        for (std::size_t at = 0; at < kRate; at += kBlock) {
            p.process(std::span(left).subspan(at, kBlock), std::span(right).subspan(at, kBlock));
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * std::int64_t(kRate));
}

const bool registered = [] {
    for (std::size_t kind = 0; kind < kEffectCount; ++kind) {
        if (kernel_maker(kind) == nullptr) continue;
        const std::string name = "processor/" + std::string(EFFECTS[kind].slug) + "/1s_48k_stereo";
        benchmark::RegisterBenchmark(name.c_str(), one_second_stereo, kind)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
