// Round trip of one 128-frame block handed over and answered back to back, side by side:
// - RawFutex: two processes bounce a counter through a shared word with bare futex waits
//   (spin:1 - each side spins 4 us before it sleeps, as the channel's waits do);
// - RenderThreadInProcess: a channel served by a render thread in this process (engine
//   pass-through);
// - HelperPassthrough: a channel served by a real helper process running a pass-through fixture
//   plugin, the whole road of a block (host_spin: whether the host spins before it sleeps).
// Every side runs at SCHED_FIFO 20, where the helper puts its render threads: the host thread,
// the raw peer and the render threads (checked). Each round trip is timed on its own.
//
// The back-to-back median moves several-fold from one pair of processes to the next, so every
// case runs many times, each run with fresh processes (a new peer, a new helper). After the runs
// one line per case gives the median of the run medians with their spread, the p99 and the
// worst round trip over all runs, and how many runs settle the median.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "helper/render_thread.h"
#ifdef ORVELLA_CLAP_FIXTURE_DIR
#include "helper_process.h"
#endif
#include "host_channel.h"
#include "host_side.h"
#include "ipc/channel_layout.h"
#include "orvella/factory.h"
#include "platform/clock.h"
#include "realtime.h"
#include "round_trips.h"
#include "run_statistics.h"

namespace {

using namespace orvella;

constexpr std::uint32_t kFrames = 128;
constexpr int kRoundTrips = 5000;  // per run
constexpr int kRuns = 30;          // fresh processes each

// Every run's round trips of a case, by case name.
std::map<std::string, std::vector<std::vector<double>>> g_runs;

const bench::ThreadPolicy kEqualPolicy{SCHED_FIFO, bench::kRenderPriority};

void report(benchmark::State& state, const std::string& name, std::vector<double> micros) {
    const bench::RunFigures f = bench::figures_of(micros);
    state.counters["median_us"] = f.median_us;
    state.counters["p99_us"] = f.p99_us;
    state.counters["worst_us"] = f.worst_us;
    g_runs[name].push_back(std::move(micros));
}

// Times one round trip per iteration with the calling thread at the render threads' priority.
template <class RoundTrip>
void time_round_trips(benchmark::State& state, const std::string& name, RoundTrip&& round_trip) {
    bench::FifoScope fifo(bench::kRenderPriority);
    if (!fifo.ok()) {
        state.SkipWithError("cannot run the host thread at SCHED_FIFO (needs root or an rtprio limit)");
        return;
    }
    std::vector<double> micros;
    micros.reserve(kRoundTrips);
    for (auto _ : state) {
        const std::uint64_t t0 = platform::monotonic_ns();
        if (!round_trip()) {
            state.SkipWithError("the other side did not answer");
            return;
        }
        micros.push_back(static_cast<double>(platform::monotonic_ns() - t0) / 1000.0);
    }
    report(state, name, std::move(micros));
}

void raw_ping_pong(benchmark::State& state, const std::string& name, bool spin) {
    bench::RawFutexPeers peer(1, spin, bench::kRenderPriority);
    if (!peer.ok()) {
        state.SkipWithError("cannot run the raw peer at SCHED_FIFO (needs root or an rtprio limit)");
        return;
    }
    time_round_trips(state, name, [&] {
        peer.round_trip();
        return true;
    });
}

// Hands blocks of kFrames over and times each round trip; the host either sleeps in the kernel
// on the done word right away (spin false), or spins first as the render thread does. The render
// threads of process pid must run at the equal policy.
void drive(benchmark::State& state, const std::string& name, test::HostChannel& host, pid_t pid, bool spin) {
    if (!bench::wait_running(host)) {
        state.SkipWithError("the render thread did not start");
        return;
    }
    if (const std::string why = bench::render_policy_mismatch(pid, kEqualPolicy); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::uint32_t id = host.load32(ipc::layout::done_word);
    time_round_trips(state, name, [&] {
        host.hand_over(++id, kFrames, 0, {});
        return spin ? bench::await_value(bench::done_word(host), id) : host.wait_done(id, std::chrono::seconds(10));
    });
}

void render_thread_in_process(benchmark::State& state, const std::string& name, bool spin) {
    test::HostChannel host(test::HostChannel::Header{.max_frames = kFrames});
    auto attached = ipc::Channel::open(host.name());
    auto insert = build_insert("tuner", {});
    insert->prepare(48000.0, kFrames);
    auto& channel = std::get<ipc::Channel>(attached);
    const std::uint32_t last_seen = channel.done_word();
    auto thread = helper::RenderThread::start("bench", std::move(insert), std::move(channel), last_seen);
    host.unlink();
    drive(state, name, host, getpid(), spin);
}

#ifdef ORVELLA_CLAP_FIXTURE_DIR
void helper_passthrough(benchmark::State& state, const std::string& name, bool spin) {
    test::HelperProcess helper(test::HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}});
    test::HostChannel host(test::HostChannel::Header{.max_frames = kFrames});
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
    drive(state, name, host, helper.pid(), spin);
}
#endif

void add(const std::string& name, std::function<void(benchmark::State&, const std::string&)> run) {
    benchmark::RegisterBenchmark(name.c_str(), [name, run](benchmark::State& state) { run(state, name); })
        ->Iterations(kRoundTrips)
        ->Repetitions(kRuns)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
}

// Side by side: the bare two-process exchange, then the same through a render thread in this
// process and through the helper, each with the host sleeping at once (0) or spinning first (1).
void register_cases() {
    for (int spin : {0, 1}) {
        const std::string arg = std::to_string(spin);
        add("BackToBackRoundTrip/RawFutex/spin:" + arg, [spin](auto& s, auto& n) { raw_ping_pong(s, n, spin); });
        add("BackToBackRoundTrip/RenderThreadInProcess/host_spin:" + arg,
            [spin](auto& s, auto& n) { render_thread_in_process(s, n, spin); });
#ifdef ORVELLA_CLAP_FIXTURE_DIR
        add("BackToBackRoundTrip/HelperPassthrough/host_spin:" + arg,
            [spin](auto& s, auto& n) { helper_passthrough(s, n, spin); });
#endif
    }
}

void print_summary() {
    if (g_runs.empty()) return;
    std::printf("\nback-to-back round trip of a 128-frame block, host, peer and render thread all %s; "
                "%d runs of %d round trips, each run with fresh processes\n",
                bench::describe(kEqualPolicy).c_str(), kRuns, kRoundTrips);
    bench::print_runs_header(52);
    for (const auto& [name, runs] : g_runs) bench::print_runs_row(52, name, bench::summarise(runs));
    bench::print_runs_legend();
}

}  // namespace

int main(int argc, char** argv) {
    register_cases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("round trips", "back to back, every side at " + bench::describe(kEqualPolicy));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    return 0;
}
