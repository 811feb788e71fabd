// Cost of every buildable kind: one second of 48 kHz stereo audio through the exported
// interface in blocks of 128 frames, as a render thread would drive it. Reports the time per
// second of audio (the benchmark's time) and the worst single block seen. Each kind runs twice:
// on programme material, and on silence after a second of silence, where a kind that sleeps
// through silence (the reverbs) shows what sleeping saves.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "orvella.h"
#include "orvella/factory.h"
#include "test_signal.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 128;
constexpr std::size_t kSecond = 48000;

enum class Material { Programme, Silence };

void one_second_of_stereo(benchmark::State& state, const std::string& kind, Material material) {
    OvInsert* insert = ov_insert_new(kind.c_str(), kBlock, kRate);
    if (insert == nullptr) {
        state.SkipWithError(ov_last_error());
        return;
    }
    const bool silent = material == Material::Silence;
    const std::vector<float> source_left =
        silent ? std::vector<float>(kSecond, 0.0f) : orvella::test::programme_signal(kSecond, kRate, 1);
    const std::vector<float> source_right =
        silent ? std::vector<float>(kSecond, 0.0f) : orvella::test::programme_signal(kSecond, kRate, 2);
    std::vector<float> left(kBlock), right(kBlock);
    if (silent) {
        for (std::size_t done = 0; done < kSecond; done += kBlock) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            ov_insert_process(insert, left.data(), right.data(), kBlock);
        }
    }
    double worst_block_ns = 0.0;
    for (auto _ : state) {
        for (std::size_t done = 0; done < kSecond; done += kBlock) {
            std::copy_n(source_left.begin() + done, kBlock, left.begin());
            std::copy_n(source_right.begin() + done, kBlock, right.begin());
            const auto start = std::chrono::steady_clock::now();
            ov_insert_process(insert, left.data(), right.data(), kBlock);
            const auto took = std::chrono::steady_clock::now() - start;
            worst_block_ns = std::max(worst_block_ns, double(std::chrono::nanoseconds(took).count()));
            benchmark::DoNotOptimize(left.data());
        }
    }
    state.counters["worst_block_us"] = worst_block_ns / 1000.0;
    ov_insert_free(insert);
}

[[maybe_unused]] const bool registered = [] {
    for (const std::string& kind : orvella::buildable_kind_names()) {
        benchmark::RegisterBenchmark(("kind/" + kind).c_str(), one_second_of_stereo, kind, Material::Programme)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("kind-silence/" + kind).c_str(), one_second_of_stereo, kind, Material::Silence)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
