// Round trip of a 128-frame block handed over at the real block period (128 frames at 48 kHz,
// 2.67 ms), so that both sides sleep in the kernel between blocks as they do in a running
// session, unlike the back-to-back exchanges of channels_bench where they stay hot:
// - PacedRawFutex: the bare two-process exchange of a shared word;
// - PacedHelper: a channel served by a real helper process running a pass-through fixture plugin.
// Both sides of both exchanges wait the same way (the channel's brief spin, then the kernel).
// The counters give the median, 99th percentile and worst round trip; after the runs the helper's
// figures are printed as ratios to the raw exchange's.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "helper_process.h"
#include "host_channel.h"
#include "ipc/channel_layout.h"
#include "ipc/wait.h"
#include "platform/clock.h"
#include "round_trips.h"

namespace {

using namespace orvella;

constexpr std::uint32_t kFrames = 128;
constexpr double kSampleRate = 48000.0;
constexpr std::uint64_t kPeriodNs = static_cast<std::uint64_t>(kFrames / kSampleRate * 1e9);
constexpr int kBlocks = 3000;  // eight seconds of blocks each

struct Figures {
    double median_us = 0.0;
    double p99_us = 0.0;
    double worst_us = 0.0;
};
std::map<std::string, Figures> g_figures;

// Sleeps until the next block is due; a late block is handed over at once, not skipped.
class Pacer {
public:
    Pacer() : next_ns_(platform::monotonic_ns() + kPeriodNs) {}
    void wait() {
        const timespec due{static_cast<time_t>(next_ns_ / 1'000'000'000), static_cast<long>(next_ns_ % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
        }
        next_ns_ += kPeriodNs;
    }

private:
    std::uint64_t next_ns_;
};

// Times one round trip per iteration, each started on the block period.
template <class RoundTrip>
void run_paced(benchmark::State& state, const char* name, RoundTrip&& round_trip) {
    std::vector<double> micros;
    micros.reserve(kBlocks);
    Pacer pacer;
    for (auto _ : state) {
        state.PauseTiming();
        pacer.wait();
        state.ResumeTiming();
        const std::uint64_t t0 = platform::monotonic_ns();
        if (!round_trip()) {
            state.SkipWithError("the other side did not answer");
            return;
        }
        micros.push_back(static_cast<double>(platform::monotonic_ns() - t0) / 1000.0);
    }
    const Figures f{bench::percentile(micros, 0.5), bench::percentile(micros, 0.99), bench::percentile(micros, 1.0)};
    state.counters["median_us"] = f.median_us;
    state.counters["p99_us"] = f.p99_us;
    state.counters["worst_us"] = f.worst_us;
    g_figures[name] = f;
}

void BM_PacedRawFutex(benchmark::State& state) {
    bench::RawFutexPeer peer(true);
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
    auto* done = reinterpret_cast<std::uint32_t*>(host.base() + ipc::layout::done_word);
    std::uint32_t id = host.load32(ipc::layout::done_word);
    run_paced(state, "helper", [&] {
        host.hand_over(++id, kFrames, 0, {});
        const std::uint64_t deadline = platform::monotonic_ns() + 10'000'000'000ull;
        std::uint32_t seen = id - 1;
        while (auto value = ipc::wait_for_change(done, seen, deadline)) {
            if (*value == id) return true;
            seen = *value;
        }
        return false;
    });
}

BENCHMARK(BM_PacedRawFutex)->Iterations(kBlocks)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PacedHelper)->Iterations(kBlocks)->Unit(benchmark::kMicrosecond)->UseRealTime();

void print_ratio() {
    const auto raw = g_figures.find("raw");
    const auto helper = g_figures.find("helper");
    if (raw == g_figures.end() || helper == g_figures.end()) return;
    const auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
    std::printf("paced round trip, helper / raw futex: median %.2fx (%.1f / %.1f us), p99 %.2fx (%.1f / %.1f us), "
                "worst %.2fx (%.1f / %.1f us)\n",
                ratio(helper->second.median_us, raw->second.median_us), helper->second.median_us, raw->second.median_us,
                ratio(helper->second.p99_us, raw->second.p99_us), helper->second.p99_us, raw->second.p99_us,
                ratio(helper->second.worst_us, raw->second.worst_us), helper->second.worst_us, raw->second.worst_us);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratio();
    return 0;
}
