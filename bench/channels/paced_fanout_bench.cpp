// The way the application drives the helper: several plugin instances in one helper, each on a
// channel of its own, all handed a block and then all awaited, once every block period (128
// frames at 48 kHz, 2.67 ms, paced by absolute deadlines), with the host thread at SCHED_FIFO 10,
// beside the same fan-out over bare futex peers:
// - helper: N instances of the fixture gain plugin in one helper process;
// - raw futex: N threads of one second process, each copying its request word into its done word.
// The helper's render threads (checked) and the raw peers run at SCHED_FIFO 20; every side waits
// the channel's way (a brief spin, then the kernel). One case per N (1, 4, 8, 16) keeps both sides
// up and hands the periods to them in turns of one second, 15 s each in all, so that the load of
// the machine, which moves by the second, falls on both alike.
//
// A period is late when its last answer comes after the period's end (the next deadline); its
// answer time runs from the first hand-over to the last answer, and it is slow when that alone is
// longer than a period. The host's own lateness in waking is given apart: it is the same host for
// both sides, and after one stall of the host every period already due counts as late.
// After the runs a table gives both sides for every N.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "helper_process.h"
#include "host_channel.h"
#include "host_side.h"
#include "ipc/channel_layout.h"
#include "pacer.h"
#include "realtime.h"
#include "round_trips.h"
#include "run_statistics.h"

namespace {

using namespace orvella;

constexpr std::uint32_t kFrames = 128;
constexpr double kSampleRate = 48000.0;
constexpr std::uint64_t kPeriodNs = static_cast<std::uint64_t>(kFrames / kSampleRate * 1e9);
constexpr double kSecondsPerSide = 15.0;
constexpr int kPeriodsPerSide = static_cast<int>(kSecondsPerSide * kSampleRate / kFrames);
constexpr int kPeriodsPerTurn = static_cast<int>(kSampleRate / kFrames);  // one second
constexpr int kHostPriority = 10;
constexpr int kInstanceCounts[] = {1, 4, 8, 16};

const bench::ThreadPolicy kPeerPolicy{SCHED_FIFO, bench::kRenderPriority};

// One side's periods.
struct SideRecord {
    std::vector<double> answer_us;
    std::vector<double> wake_us;  // the host's lateness in waking for the period
    std::size_t late = 0;
    std::size_t slow = 0;  // periods whose answer alone took longer than a period
};

struct SideFigures {
    std::size_t periods = 0;
    std::size_t late = 0;
    std::size_t slow = 0;
    bench::RunFigures answer;
    bench::RunFigures wake;
    double block_worst_us = -1.0;  // the longest plugin call the render threads measured; -1: none
};

// By instance count, then side.
std::map<int, std::map<std::string, SideFigures>> g_table;

// N instances of the gain fixture in one helper, each on a channel of its own.
class HelperFanOut {
public:
    // Empty when every instance opened and its render thread runs at the peers' policy;
    // otherwise why not.
    std::string open(int instances) {
        for (int i = 0; i < instances; ++i) {
            auto& host = *channels_.emplace_back(std::make_unique<test::HostChannel>(
                test::HostChannel::Header{.max_frames = kFrames, .sample_rate = kSampleRate}));
            const auto reply = helper_.request({{"op", "open"},
                                                {"format", "clap"},
                                                {"path", std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/fixture-plugins.clap"},
                                                {"pluginId", "org.orvella.fixture.gain"},
                                                {"channel", host.name()}});
            host.unlink();
            if (!reply || (*reply)["ok"] != true) return "the helper did not open the gain fixture";
            for (std::size_t c = 0; c < 2; ++c) {
                auto plane = host.input_plane(c);
                for (std::size_t k = 0; k < plane.size(); ++k)
                    plane[k] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(k + c)));
            }
        }
        for (auto& host : channels_)
            if (!bench::wait_running(*host)) return "a render thread did not start";
        return bench::render_policy_mismatch(helper_.pid(), kPeerPolicy);
    }
    void hand_over_all(std::uint32_t id) {
        for (auto& host : channels_) host->hand_over(id, kFrames, 0, {});
    }
    bool await_all(std::uint32_t id) {
        for (auto& host : channels_)
            if (!bench::await_value(bench::done_word(*host), id)) return false;
        return true;
    }
    // The longest block any render thread measured around its plugin call.
    double block_worst_us() const {
        std::uint64_t worst = 0;
        for (const auto& host : channels_) worst = std::max(worst, host->load64(ipc::layout::longest_block_ns));
        return static_cast<double>(worst) / 1000.0;
    }

private:
    test::HelperProcess helper_{test::HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}}};
    std::vector<std::unique_ptr<test::HostChannel>> channels_;
};

// N bare futex peers, threads of one second process.
class RawFanOut {
public:
    explicit RawFanOut(int instances) : peers_(static_cast<std::size_t>(instances), true, bench::kRenderPriority) {}
    bool ok() const { return peers_.ok(); }
    void hand_over_all(std::uint32_t id) {
        for (std::size_t lane = 0; lane < peers_.lanes(); ++lane) peers_.hand_over(lane, id);
    }
    bool await_all(std::uint32_t id) {
        for (std::size_t lane = 0; lane < peers_.lanes(); ++lane)
            if (!bench::await_value(peers_.done(lane), id)) return false;
        return true;
    }

private:
    bench::RawFutexPeers peers_;
};

SideFigures figures_of(const SideRecord& r) {
    return {r.answer_us.size(), r.late, r.slow, bench::figures_of(r.answer_us), bench::figures_of(r.wake_us)};
}

void set_counters(benchmark::State& state, const std::string& prefix, const SideFigures& f) {
    state.counters[prefix + "late_pct"] = 100.0 * static_cast<double>(f.late) / static_cast<double>(f.periods);
    state.counters[prefix + "slow_pct"] = 100.0 * static_cast<double>(f.slow) / static_cast<double>(f.periods);
    state.counters[prefix + "answer_p99_us"] = f.answer.p99_us;
    state.counters[prefix + "answer_worst_us"] = f.answer.worst_us;
}

// One period per iteration, to the helper and the raw peers in turns of one second.
void fan_out(benchmark::State& state, int instances) {
    HelperFanOut helper;
    if (const std::string why = helper.open(instances); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    RawFanOut raw(instances);
    if (!raw.ok()) {
        state.SkipWithError("cannot run the raw peers at SCHED_FIFO (needs root or an rtprio limit)");
        return;
    }
    bench::FifoScope fifo(kHostPriority);
    if (!fifo.ok()) {
        state.SkipWithError("cannot run the host thread at SCHED_FIFO (needs root or an rtprio limit)");
        return;
    }
    std::array<SideRecord, 2> records;  // helper, raw
    for (auto& r : records) {
        r.answer_us.reserve(kPeriodsPerSide);
        r.wake_us.reserve(kPeriodsPerSide);
    }
    std::array<std::uint32_t, 2> ids{0, 0};
    bench::Pacer pacer(kPeriodNs);
    int period = 0;
    for (auto _ : state) {
        const std::size_t side = static_cast<std::size_t>(period++ / kPeriodsPerTurn % 2);
        const std::uint64_t deadline = pacer.wait();
        const std::uint64_t start = bench::pacing_now_ns();
        const std::uint32_t id = ++ids[side];
        bool answered;
        if (side == 0) {
            helper.hand_over_all(id);
            answered = helper.await_all(id);
        } else {
            raw.hand_over_all(id);
            answered = raw.await_all(id);
        }
        const std::uint64_t end = bench::pacing_now_ns();
        if (!answered) {
            state.SkipWithError("an instance did not answer within 10 s");
            return;
        }
        SideRecord& r = records[side];
        r.answer_us.push_back(static_cast<double>(end - start) / 1000.0);
        r.wake_us.push_back(static_cast<double>(start > deadline ? start - deadline : 0) / 1000.0);
        if (end > deadline + kPeriodNs) ++r.late;
        if (end - start > kPeriodNs) ++r.slow;
    }
    SideFigures h = figures_of(records[0]);
    h.block_worst_us = helper.block_worst_us();
    const SideFigures r = figures_of(records[1]);
    set_counters(state, "helper_", h);
    set_counters(state, "raw_", r);
    g_table[instances]["helper"] = h;
    g_table[instances]["raw futex"] = r;
}

void register_cases() {
    for (int n : kInstanceCounts) {
        benchmark::RegisterBenchmark(("PacedFanOut/HelperVsRawFutex/instances:" + std::to_string(n)).c_str(),
                                     [n](benchmark::State& s) { fan_out(s, n); })
            ->Iterations(2 * kPeriodsPerSide)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}

void print_table() {
    if (g_table.empty()) return;
    std::printf("\npaced fan-out: N gain fixtures in one helper against N raw futex peer threads in one process; "
                "128 frames at 48 kHz every %.1f us by absolute deadlines,\n%.0f s per side in turns of one second; "
                "host SCHED_FIFO %d, render threads and raw peers %s\n",
                static_cast<double>(kPeriodNs) / 1000.0, kSecondsPerSide, kHostPriority,
                bench::describe(kPeerPolicy).c_str());
    std::printf("%9s %-10s %7s %5s %6s %5s %6s %11s %9s %11s %10s %12s %14s\n", "instances", "side", "periods",
                "late", "late_%", "slow", "slow_%", "answer_med", "answer_99", "answer_max", "wake_99", "wake_max",
                "plugin_call_max");
    for (const auto& [n, sides] : g_table) {
        for (const char* side : {"helper", "raw futex"}) {
            const auto found = sides.find(side);
            if (found == sides.end()) continue;
            const SideFigures& f = found->second;
            char block[24] = "-";
            if (f.block_worst_us >= 0.0) std::snprintf(block, sizeof block, "%.1f", f.block_worst_us);
            const auto pct = [&](std::size_t count) {
                return 100.0 * static_cast<double>(count) / static_cast<double>(f.periods);
            };
            std::printf("%9d %-10s %7zu %5zu %6.2f %5zu %6.2f %11.1f %9.1f %11.1f %10.1f %12.1f %14s\n", n, side,
                        f.periods, f.late, pct(f.late), f.slow, pct(f.slow), f.answer.median_us, f.answer.p99_us, f.answer.worst_us, f.wake.p99_us, f.wake.worst_us, block);
        }
    }
    std::printf("times in us. late: periods whose last answer came after the next deadline (the host's lateness "
                "included: after a stall the periods due are handed over at once);\nslow: periods whose answer alone "
                "took longer than a period; answer: from the first hand-over to the last answer of a period (median, "
                "p99, worst);\nwake: the host's lateness in waking for a period (p99, worst); plugin_call_max: the "
                "longest block the render threads timed\n");
}

}  // namespace

int main(int argc, char** argv) {
    register_cases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("fan-out", "every block period all instances handed a block, then all awaited; host "
                                           "SCHED_FIFO 10, peers SCHED_FIFO 20");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_table();
    return 0;
}
