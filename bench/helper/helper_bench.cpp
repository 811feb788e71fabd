// Round trip of a "ping" through a real helper process, and the CPU an idle helper uses.
#include "helper_process.h"

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using orvella::test::HelperOptions;
using orvella::test::HelperProcess;

HelperOptions headless() { return HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}}; }

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Host side writes a ping and waits for its reply, one at a time. Includes the host's pipe
// writes and its output reader thread, as a host would have.
void BM_PingRoundTrip(benchmark::State& state) {
    HelperProcess helper(headless());
    if (!helper.request({{"op", "ping"}})) {
        state.SkipWithError("the helper did not answer");
        return;
    }
    std::vector<double> micros;
    micros.reserve(100000);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto reply = helper.request({{"op", "ping"}});
        const auto end = std::chrono::steady_clock::now();
        if (!reply) {
            state.SkipWithError("the helper did not answer");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_PingRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

struct Usage {
    std::uint64_t cpu_ns = 0;            // on-CPU time of every thread of the process
    std::uint64_t context_switches = 0;  // voluntary and involuntary, every thread
};

Usage usage_of(pid_t pid) {
    Usage usage;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return usage;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + entry->d_name;
        std::ifstream schedstat(task + "/schedstat");
        std::uint64_t run_ns = 0;
        if (schedstat >> run_ns) usage.cpu_ns += run_ns;
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                usage.context_switches += std::stoull(line.substr(line.find(':') + 1));
        }
    }
    closedir(dir);
    return usage;
}

// A serving helper with no requests: its main loop wakes every 4 ms to pump events and run the
// periodic passes. Reports the share of one core it used and its wake-ups per second.
void BM_IdleServingHelper(benchmark::State& state) {
    HelperProcess helper(headless());
    if (!helper.request({{"op", "ping"}})) {
        state.SkipWithError("the helper did not answer");
        return;
    }
    double cpu_percent = 0.0;
    double wakeups_per_second = 0.0;
    for (auto _ : state) {
        const Usage before = usage_of(helper.pid());
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Usage after = usage_of(helper.pid());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu_percent = 100.0 * static_cast<double>(after.cpu_ns - before.cpu_ns) / (seconds * 1e9);
        wakeups_per_second = static_cast<double>(after.context_switches - before.context_switches) / seconds;
    }
    state.counters["cpu_percent"] = cpu_percent;
    state.counters["wakeups_per_s"] = wakeups_per_second;
}
BENCHMARK(BM_IdleServingHelper)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
