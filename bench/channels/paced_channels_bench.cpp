// Round trip of a 128-frame block handed over at the real block period (128 frames at 48 kHz,
// 2.67 ms), so that both sides sleep in the kernel between blocks as they do in a running
// session, unlike the back-to-back exchanges of channels_bench where they stay hot:
// - raw: the bare two-process exchange of a shared word;
// - helper: a channel served by a real helper process running a pass-through fixture plugin.
// Both sides of both exchanges wait the same way (the channel's brief spin, then the kernel) and
// run at SCHED_FIFO 20, where the helper puts its render threads: the host thread, the raw peer
// and the render thread (checked). Each run starts both afresh and hands them blocks in turns of
// one second; after the runs one line per side gives the median of the run medians with their spread, the p99 and the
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
constexpr int kBlocksPerSide = 1000;  // 2.7 seconds of blocks per side and run
constexpr int kBlocksPerTurn = 375;   // one second
constexpr int kRuns = 8;              // fresh processes each

const bench::ThreadPolicy kEqualPolicy{SCHED_FIFO, bench::kRenderPriority};

// Every run's round trips of each side, by side.
std::map<std::string, std::vector<std::vector<double>>> g_runs;

// A pass-through fixture plugin on a channel in a real helper process.
class HelperSide {
public:
    // Empty when the plugin opened and its render thread runs at the equal policy; otherwise why not.
    std::string open() {
        const auto reply = helper_.request({{"op", "open"},
                                            {"format", "clap"},
                                            {"path", std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/fixture-plugins.clap"},
                                            {"pluginId", "org.orvella.fixture.passthrough"},
                                            {"channel", host_.name()}});
        host_.unlink();
        if (!reply || (*reply)["ok"] != true) return "the helper did not open the pass-through fixture";
        if (!bench::wait_running(host_)) return "the render thread did not start";
        id_ = host_.load32(ipc::layout::done_word);
        return bench::render_policy_mismatch(helper_.pid(), kEqualPolicy);
    }
    bool round_trip() {
        host_.hand_over(++id_, kFrames, 0, {});
        return bench::await_value(bench::done_word(host_), id_);
    }

private:
    test::HelperProcess helper_{test::HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}}};
    test::HostChannel host_{test::HostChannel::Header{.max_frames = kFrames, .sample_rate = kSampleRate}};
    std::uint32_t id_ = 0;
};

// One run: a fresh helper and a fresh raw peer, handed a block every period in turns of one
// second, so that the machine's load, which moves by the second, falls on both alike. The host
// thread runs at the render threads' priority.
void BM_PacedRoundTrip(benchmark::State& state) {
    HelperSide helper;
    if (const std::string why = helper.open(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    bench::RawFutexPeers raw(1, true, bench::kRenderPriority);
    if (!raw.ok()) {
        state.SkipWithError("cannot run the raw peer at SCHED_FIFO (needs root or an rtprio limit)");
        return;
    }
    bench::FifoScope fifo(bench::kRenderPriority);
    if (!fifo.ok()) {
        state.SkipWithError("cannot run the host thread at SCHED_FIFO (needs root or an rtprio limit)");
        return;
    }
    std::vector<double> micros[2];  // helper, raw
    for (auto& m : micros) m.reserve(kBlocksPerSide);
    bench::Pacer pacer(kPeriodNs);
    int block = 0;
    for (auto _ : state) {
        const std::size_t side = static_cast<std::size_t>(block++ / kBlocksPerTurn % 2);
        state.PauseTiming();
        (void)pacer.wait();
        state.ResumeTiming();
        const std::uint64_t t0 = platform::monotonic_ns();
        bool answered = true;
        if (side == 0)
            answered = helper.round_trip();
        else
            raw.round_trip();
        if (!answered) {
            state.SkipWithError("the render thread did not answer");
            return;
        }
        micros[side].push_back(static_cast<double>(platform::monotonic_ns() - t0) / 1000.0);
    }
    const char* names[2] = {"helper", "raw"};
    for (std::size_t side = 0; side < 2; ++side) {
        const bench::RunFigures f = bench::figures_of(micros[side]);
        state.counters[std::string(names[side]) + "_median_us"] = f.median_us;
        state.counters[std::string(names[side]) + "_p99_us"] = f.p99_us;
        state.counters[std::string(names[side]) + "_worst_us"] = f.worst_us;
        g_runs[names[side]].push_back(std::move(micros[side]));
    }
}

BENCHMARK(BM_PacedRoundTrip)
    ->Name("PacedRoundTrip/HelperVsRawFutex")
    ->Iterations(2 * kBlocksPerSide)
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
                "%d runs of %d blocks a side in turns of one second, each run with fresh processes\n",
                static_cast<double>(kPeriodNs) / 1000.0, bench::describe(kEqualPolicy).c_str(), kRuns, kBlocksPerSide);
    bench::print_runs_header(10);
    bench::print_runs_row(10, "raw futex", r);
    bench::print_runs_row(10, "helper", h);
    const auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
    std::printf("paced round trip, helper / raw futex: median %.2fx, p99 %.2fx, worst %.2fx\n",
                ratio(h.median_us, r.median_us), ratio(h.p99_us, r.p99_us), ratio(h.worst_us, r.worst_us));
    bench::print_runs_legend();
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
