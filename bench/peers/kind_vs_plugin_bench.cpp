// Built-in kinds side by side with a plugin that does the same job: the kind built through the
// factory, the plugin (a Debian ZAM CLAP build) through our own CLAP insert, both driven through
// the insert interface on the same second of 48 kHz stereo programme material in calls of 128
// frames. Each pair runs under settings that make both sides work on that material (thresholds
// well under its level, non-flat equaliser bands, a real drive): at their defaults several of the
// plugins leave the signal bit for bit untouched, and a pair where one side idles compares nothing.
// The plugins' parameters are found by name and set through our CLAP host before timing.
//
// Before timing, one second runs through each side and its output is compared with its input
// delayed by the side's reported latency: the residual's energy over the input's, in dB ("no" when
// the output is the input exactly). The closing table prints it beside each ratio, so that a pair
// where one side did nothing shows as such.
//
// Figures: the benchmark's time is wall time per second of audio; cpu_ms_per_s is the process's CPU
// time per second of audio (it counts any worker thread a plugin starts); worst_call_us is the
// worst single call.
//
// A pair whose plugin is not installed is skipped with a message.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "orvella/buffer.h"
#include "orvella/factory.h"
#include "orvella/plugin_host/file_unit.h"
#include "test_signal.h"
#include "zam_pairs.h"

namespace {

using orvella::bench::Pair;
using orvella::bench::pairs;

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 128;
constexpr std::size_t kSecond = 48000;

struct Source {
    std::vector<float> left = orvella::test::programme_signal(kSecond, kRate, 1);
    std::vector<float> right = orvella::test::programme_signal(kSecond, kRate, 2);
};

const Source& source() {
    static const Source s;
    return s;
}

double process_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1e9 * double(t.tv_sec) + double(t.tv_nsec);
}

// How far an insert's output lies from its input: residual over input energy in dB, after
// aligning by the reported latency; -infinity when the output is the input.
std::map<std::string, double> residual_db;

void feed_block(orvella::AudioBuffer& buffer, std::size_t at) {
    std::copy_n(source().left.begin() + at, kBlock, buffer.channel_mut(0).begin());
    std::copy_n(source().right.begin() + at, kBlock, buffer.channel_mut(1).begin());
}

double measure_residual(orvella::Insert& insert, orvella::AudioBuffer& buffer) {
    const std::size_t latency = insert.latency_frames();
    std::vector<float> out[2] = {std::vector<float>(kSecond), std::vector<float>(kSecond)};
    for (std::size_t at = 0; at < kSecond; at += kBlock) {
        feed_block(buffer, at);
        insert.process(buffer, 0, kBlock);
        for (std::size_t c = 0; c < 2; ++c) std::copy_n(buffer.channel(c).begin(), kBlock, out[c].begin() + at);
    }
    double residual = 0.0, energy = 0.0;
    const std::vector<float>* in[2] = {&source().left, &source().right};
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t n = latency; n < kSecond; ++n) {
            const double x = (*in[c])[n - latency];
            const double d = double(out[c][n]) - x;
            residual += d * d;
            energy += x * x;
        }
    }
    return residual == 0.0 ? -std::numeric_limits<double>::infinity() : 10.0 * std::log10(residual / energy);
}

// Times one second of audio per iteration.
void run_seconds(benchmark::State& state, orvella::Insert& insert, orvella::AudioBuffer& buffer) {
    double worst_ns = 0.0, cpu_ns = 0.0;
    std::size_t seconds = 0;
    for (auto _ : state) {
        const double cpu_start = process_cpu_ns();
        for (std::size_t at = 0; at < kSecond; at += kBlock) {
            feed_block(buffer, at);
            const auto start = std::chrono::steady_clock::now();
            insert.process(buffer, 0, kBlock);
            const auto took = std::chrono::steady_clock::now() - start;
            worst_ns = std::max(worst_ns, double(std::chrono::nanoseconds(took).count()));
            benchmark::DoNotOptimize(buffer.channel(0).data());
        }
        cpu_ns += process_cpu_ns() - cpu_start;
        ++seconds;
    }
    state.counters["cpu_ms_per_s"] = cpu_ns / 1e6 / double(std::max<std::size_t>(seconds, 1));
    state.counters["worst_call_us"] = worst_ns / 1000.0;
}

std::string engine_name(const Pair& p) { return "peer/" + p.kind + "/engine"; }
std::string plugin_name(const Pair& p) { return "peer/" + p.kind + "/" + p.plugin; }

void engine_kind(benchmark::State& state, const Pair& pair) {
    orvella::ParamMap map;
    for (const auto& [key, value] : pair.kind_settings) map[key] = value;
    auto insert = orvella::build_insert(pair.kind, map);
    if (!insert) return state.SkipWithError("the factory does not build this kind");
    for (const auto& [key, value] : pair.kind_settings) {
        // Keys read only at construction are refused here; the others must be taken.
        if (key.find('.') == std::string::npos && !insert->set_parameter(key, value)) {
            return state.SkipWithError(("the kind refused " + key).c_str());
        }
    }
    insert->prepare(kRate, kBlock);
    orvella::AudioBuffer buffer(2, kBlock);
    residual_db[engine_name(pair)] = measure_residual(*insert, buffer);
    run_seconds(state, *insert, buffer);
}

void hosted_plugin(benchmark::State& state, const Pair& pair) {
    const std::string path = "/usr/lib/clap/" + pair.plugin + ".clap";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return state.SkipWithError("plugin not installed");
    auto unit = orvella::FileUnit::open("clap", path, "com.zamaudio." + pair.plugin, kRate, kBlock);
    if (!unit) return state.SkipWithError(unit.error().c_str());
    auto made = unit.value()->insert();
    if (!made) return state.SkipWithError(made.error().c_str());
    auto insert = made.take();
    auto params = unit.value()->params();
    if (!params) return state.SkipWithError(params.error().c_str());
    for (const auto& [name, value] : pair.plugin_settings) {
        const auto& list = params.value();
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.name == name; });
        if (found == list.end()) return state.SkipWithError(("the plugin has no parameter " + name).c_str());
        if (!unit.value()->set_param(std::uint32_t(std::stoul(found->key)), value))
            return state.SkipWithError(("the plugin did not take " + name).c_str());
    }
    orvella::AudioBuffer buffer(2, kBlock);
    // The values reach the plugin with the next call: one call before the comparison starts.
    feed_block(buffer, 0);
    insert->process(buffer, 0, kBlock);
    residual_db[plugin_name(pair)] = measure_residual(*insert, buffer);
    run_seconds(state, *insert, buffer);
}

std::string change_text(const std::string& name) {
    const auto it = residual_db.find(name);
    if (it == residual_db.end()) return "?";
    if (std::isinf(it->second)) return "no";
    char text[32];
    std::snprintf(text, sizeof text, "yes %.0f dB", it->second);
    return text;
}

// Keeps each run's wall and CPU time per second of audio for the closing comparison.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            wall_[run.benchmark_name()] = run.GetAdjustedRealTime();
            const auto cpu = run.counters.find("cpu_ms_per_s");
            if (cpu != run.counters.end()) cpu_[run.benchmark_name()] = cpu->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        std::printf("\nKind against plugin, 1 s of 48 kHz stereo programme material in 128-frame calls; ms/s = wall "
                    "time per second of audio; output changed = residual after latency alignment over the input\n");
        std::printf("%-21s %-14s %10s %10s %7s %7s %12s %12s  %s\n", "kind", "plugin", "kind_ms/s", "plug_ms/s",
                    "ratio", "cpu_rat", "kind_changed", "plug_changed", "settings (both sides)");
        for (const Pair& p : pairs()) {
            const auto k = wall_.find(engine_name(p) + "/real_time");
            const auto q = wall_.find(plugin_name(p) + "/real_time");
            if (k == wall_.end() || q == wall_.end()) continue;
            const auto kc = cpu_.find(engine_name(p) + "/real_time");
            const auto qc = cpu_.find(plugin_name(p) + "/real_time");
            const double cpu_ratio = kc != cpu_.end() && qc != cpu_.end() ? kc->second / qc->second : 0.0;
            std::printf("%-21s %-14s %10.3f %10.3f %7.2f %7.2f %12s %12s  %s\n", p.kind.c_str(), p.plugin.c_str(),
                        k->second, q->second, k->second / q->second, cpu_ratio, change_text(engine_name(p)).c_str(),
                        change_text(plugin_name(p)).c_str(), p.what.c_str());
        }
        std::printf("(ratio = the kind's wall time over the plugin's, cpu_rat the same on process CPU time; below 1 "
                    "the kind is faster)\n");
    }

private:
    std::map<std::string, double> wall_, cpu_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Pair& p : pairs()) {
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
