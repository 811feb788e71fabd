// Built-in kinds side by side with a plugin that does the same job: the kind through the exported
// C interface, the plugin (a Debian ZAM CLAP build) through our own CLAP insert, both on the same
// second of 48 kHz stereo programme material in blocks of 128 frames. After the runs it prints,
// for every pair that ran on both sides, how the kind's time compares with the plugin's.
//
// A pair whose kind is not built yet or whose plugin is not installed is skipped with a message.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "orvella.h"
#include "orvella/buffer.h"
#include "orvella/plugin_host/file_unit.h"
#include "test_signal.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 128;
constexpr std::size_t kSecond = 48000;

struct Pair {
    const char* kind;
    const char* plugin;  // file name under /usr/lib/clap without ".clap"; id "com.zamaudio.<plugin>"
};

// One row per kind and the plugin that does its job.
constexpr Pair kPairs[] = {
    {"compressor", "ZamComp"},
    {"glue-compressor", "ZamCompX2"},
    {"multiband-compressor", "ZaMultiCompX2"},
    {"limiter", "ZaMaximX2"},
    {"dynamic-eq", "ZamDynamicEQ"},
    {"noise-gate", "ZamGate"},
    {"delay", "ZamDelay"},
    {"distortion", "ZamTube"},
    {"saturation", "ZamAutoSat"},
    {"reverb", "ZamVerb"},
    {"graphic-eq", "ZamGEQ31"},
    {"eq", "ZamEQ2"},
};

struct Source {
    std::vector<float> left = orvella::test::programme_signal(kSecond, kRate, 1);
    std::vector<float> right = orvella::test::programme_signal(kSecond, kRate, 2);
};

const Source& source() {
    static const Source s;
    return s;
}

// Runs `block(start)` over one second of audio per iteration and reports the worst block.
template <typename Block>
void run_second(benchmark::State& state, Block&& block) {
    double worst_ns = 0.0;
    for (auto _ : state) {
        for (std::size_t done = 0; done < kSecond; done += kBlock) {
            const auto start = std::chrono::steady_clock::now();
            block(done);
            const auto took = std::chrono::steady_clock::now() - start;
            worst_ns = std::max(worst_ns, double(std::chrono::nanoseconds(took).count()));
        }
    }
    state.counters["worst_block_us"] = worst_ns / 1000.0;
}

void engine_kind(benchmark::State& state, const Pair& pair) {
    OvInsert* insert = ov_insert_new(pair.kind, kBlock, kRate);
    if (insert == nullptr) return state.SkipWithError(ov_last_error());
    std::vector<float> left(kBlock), right(kBlock);
    run_second(state, [&](std::size_t at) {
        std::copy_n(source().left.begin() + at, kBlock, left.begin());
        std::copy_n(source().right.begin() + at, kBlock, right.begin());
        ov_insert_process(insert, left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
    });
    ov_insert_free(insert);
}

void hosted_plugin(benchmark::State& state, const Pair& pair) {
    const std::string path = std::string("/usr/lib/clap/") + pair.plugin + ".clap";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return state.SkipWithError("plugin not installed");
    auto unit = orvella::FileUnit::open("clap", path, std::string("com.zamaudio.") + pair.plugin, kRate, kBlock);
    if (!unit) return state.SkipWithError(unit.error().c_str());
    auto made = unit.value()->insert();
    if (!made) return state.SkipWithError(made.error().c_str());
    auto insert = made.take();
    orvella::AudioBuffer buffer(2, kBlock);
    run_second(state, [&](std::size_t at) {
        std::copy_n(source().left.begin() + at, kBlock, buffer.channel_mut(0).begin());
        std::copy_n(source().right.begin() + at, kBlock, buffer.channel_mut(1).begin());
        insert->process(buffer, 0, kBlock);
        benchmark::DoNotOptimize(buffer.channel(0).data());
    });
}

std::string engine_name(const Pair& p) { return std::string("peer/") + p.kind + "/engine"; }
std::string plugin_name(const Pair& p) { return std::string("peer/") + p.kind + "/" + p.plugin; }

// Keeps each run's real time per iteration (one second of audio) for the closing comparison.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        std::printf("\n%-22s %-14s %12s %12s %8s\n", "kind", "plugin", "kind ms/s", "plugin ms/s", "ratio");
        for (const Pair& p : kPairs) {
            const auto k = seconds_.find(engine_name(p) + "/real_time");
            const auto q = seconds_.find(plugin_name(p) + "/real_time");
            if (k == seconds_.end() || q == seconds_.end()) continue;
            std::printf("%-22s %-14s %12.3f %12.3f %8.2f\n", p.kind, p.plugin, k->second, q->second,
                        k->second / q->second);
        }
        std::printf("(ratio = the kind's time over the plugin's; below 1 the kind is faster)\n");
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Pair& p : kPairs) {
        benchmark::RegisterBenchmark(engine_name(p).c_str(), engine_kind, p)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(plugin_name(p).c_str(), hosted_plugin, p)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
