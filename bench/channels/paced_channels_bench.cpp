// Round trip of a 128-frame block handed over at the real block period (128 frames at 48 kHz,
// 2.67 ms), so that both sides sleep in the kernel between blocks as they do in a running
// session, unlike the back-to-back exchanges of channels_bench where they stay hot:
// - PacedRawFutex: the bare two-process exchange of a shared word;
// - PacedHelper: a channel served by a real helper process running a pass-through fixture plugin.
// Both sides of both exchanges wait the same way (the channel's brief spin, then the kernel) and
// run at SCHED_FIFO 20, where the helper puts its render threads: the host thread, the raw peer
// and the render thread (checked). Each case runs several times with fresh processes; after the
// runs one line per case gives the median of the run medians with their range, the p99 and the
// worst round trip over all runs and how many runs settle the median, then the helper's figures
// as ratios to the raw exchange's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "helper_process.h"
#include "host_channel.h"
#include "host_side.h"
#include "ipc/channel_layout.h"
#include "pacer.h"
#include "platform/clock.h"
#include "realtime.h"
#include "round_trips.h"
#include "run_statistics.h"

namespace {

using namespace orvella;

constexpr std::uint32_t kFrames = 128;
constexpr double kSampleRate = 48000.0;
constexpr std::uint64_t kPeriodNs = static_cast<std::uint64_t>(kFrames / kSampleRate * 1e9);
constexpr int kBlocks = 1000;  // 2.7 seconds of blocks per run
constexpr int kRuns = 8;       // fresh processes each

const bench::ThreadPolicy kEqualPolicy{SCHED_FIFO, bench::kRenderPriority};

// Every run's round trips of a case, by case name.
std::map<std::string, std::vector<std::vector<double>>> g_runs;

// Times one round trip per iteration, each started on the block period, with the calling thread
// at the render threads' priority.
template <class RoundTrip>
void run_paced(benchmark::State& state, const char* name, RoundTrip&& round_trip) {
    bench::FifoScope fifo(bench::kRenderPriority);
    if (!fifo.ok()) {
        state.SkipWithError("cannot run the host thread at SCHED_FIFO (needs root or an rtprio limit)");
        return;
    }
    std::vector<double> micros;
    micros.reserve(kBlocks);
    bench::Pacer pacer(kPeriodNs);
    for (auto _ : state) {
        state.PauseTiming();
        (void)pacer.wait();
        state.ResumeTiming();
        const std::uint64_t t0 = platform::monotonic_ns();
        if (!round_trip()) {
            state.SkipWithError("the other side did not answer");
            return;
        }
        micros.push_back(static_cast<double>(platform::monotonic_ns() - t0) / 1000.0);
    }
    const bench::RunFigures f = bench::figures_of(micros);
    state.counters["median_us"] = f.median_us;
    state.counters["p99_us"] = f.p99_us;
    state.counters["worst_us"] = f.worst_us;
    g_runs[name].push_back(std::move(micros));
}

void BM_PacedRawFutex(benchmark::State& state) {
    bench::RawFutexPeers peer(1, true, bench::kRenderPriority);
    if (!peer.ok()) {
        state.SkipWithError("cannot run the raw peer at SCHED_FIFO (needs root or an rtprio limit)");
        return;
    }
    run_paced(state, "raw", [&] {
        peer.round_trip();
        return true;
    });
}

void BM_PacedHelper(benchmark::State& state) {
    test::HelperProcess helper(test::HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}});
    test::HostChannel host(test::HostChannel::Header{.max_frames = kFrames, .sample_rate = kSampleRate});
    const auto reply = helper.request({{"op", "open"},
                                       {"format", "clap"},
                                       {"path", std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/fixture-plugins.clap"},
                                       {"pluginId", "org.orvella.fixture.passthrough"},
                                       {"channel", host.name()}});
    host.unlink();
    if (!reply || (*reply)["ok"] != true) {
        state.SkipWithError("the helper did not open the pass-through fixture");
        return;
    }
    if (!bench::wait_running(host)) {
        state.SkipWithError("the render thread did not start");
        return;
    }
    if (const std::string why = bench::render_policy_mismatch(helper.pid(), kEqualPolicy); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::uint32_t id = host.load32(ipc::layout::done_word);
    run_paced(state, "helper", [&] {
        host.hand_over(++id, kFrames, 0, {});
        return bench::await_value(bench::done_word(host), id);
    });
}

BENCHMARK(BM_PacedRawFutex)
    ->Iterations(kBlocks)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_PacedHelper)
    ->Iterations(kBlocks)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void print_summary() {
    const auto raw = g_runs.find("raw");
    const auto helper = g_runs.find("helper");
    if (raw == g_runs.end() || helper == g_runs.end()) return;
    const bench::RunsSummary r = bench::summarise(raw->second);
    const bench::RunsSummary h = bench::summarise(helper->second);
    std::printf("\npaced round trip of a 128-frame block every %.1f us, host, peer and render thread all %s; "
                "%d runs of %d blocks, each run with fresh processes\n",
                static_cast<double>(kPeriodNs) / 1000.0, bench::describe(kEqualPolicy).c_str(), kRuns, kBlocks);
    std::printf("%-10s %11s %17s %9s %9s %11s\n", "case", "median_us", "run_medians_us", "p99_us", "worst_us",
                "settle_runs");
    for (const auto& [name, s] : {std::pair{"raw futex", r}, std::pair{"helper", h}}) {
        char range[32];
        std::snprintf(range, sizeof range, "%.1f-%.1f", s.lowest_median_us, s.highest_median_us);
        std::printf("%-10s %11.2f %17s %9.1f %9.1f %8zu/%zu\n", name, s.median_us, range, s.p99_us, s.worst_us,
                    s.settle_runs, s.runs);
    }
    const auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
    std::printf("paced round trip, helper / raw futex: median %.2fx, p99 %.2fx, worst %.2fx\n",
                ratio(h.median_us, r.median_us), ratio(h.p99_us, r.p99_us), ratio(h.worst_us, r.worst_us));
    std::printf("median_us: the median of the run medians; p99_us and worst_us: over every round trip of every run;\n"
                "settle_runs: the fewest runs whose median lies within 10%% of median_us in 9 of 10 random draws\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("round trips", "paced at the block period, every side at " +
                                                   bench::describe(kEqualPolicy));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    return 0;
}
