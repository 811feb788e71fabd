// Round trip of one 128-frame block, side by side:
// - RawFutex: two processes bounce a counter through a shared word with bare futex waits
//   (spin:1 - each side spins 4 us before it sleeps, as the channel's waits do);
// - RenderThreadInProcess: a channel served by a render thread in this process (engine
//   pass-through);
// - HelperPassthrough: a channel served by a real helper process running a pass-through fixture
//   plugin, the whole road of a block.
// Each round trip is timed on its own; the counters give the median and 99th percentile.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "helper/render_thread.h"
#ifdef ORVELLA_CLAP_FIXTURE_DIR
#include "helper_process.h"
#endif
#include "host_channel.h"
#include "ipc/channel_layout.h"
#include "ipc/wait.h"
#include "orvella/factory.h"
#include "platform/clock.h"
#include "round_trips.h"

namespace {

using namespace orvella;

constexpr std::uint32_t kFrames = 128;
constexpr int kRoundTrips = 20000;

using bench::percentile;

void report(benchmark::State& state, const std::vector<double>& micros) {
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}

void raw_ping_pong(benchmark::State& state, bool spin) {
    bench::RawFutexPeer peer(spin);
    std::vector<double> micros;
    micros.reserve(kRoundTrips);
    for (auto _ : state) {
        const std::uint64_t t0 = platform::monotonic_ns();
        peer.round_trip();
        micros.push_back(static_cast<double>(platform::monotonic_ns() - t0) / 1000.0);
    }
    report(state, micros);
}

// Hands blocks of kFrames over and times each round trip; the host either sleeps in the kernel
// on the done word right away (state.range(0) == 0), or spins first as the render thread does.
void drive(benchmark::State& state, test::HostChannel& host) {
    const bool spin = state.range(0) != 0;
    auto* done = reinterpret_cast<std::uint32_t*>(host.base() + ipc::layout::done_word);
    std::vector<double> micros;
    micros.reserve(kRoundTrips);
    std::uint32_t id = host.load32(ipc::layout::done_word);
    for (auto _ : state) {
        const std::uint64_t t0 = platform::monotonic_ns();
        host.hand_over(++id, kFrames, 0, {});
        bool answered = false;
        if (spin) {
            const std::uint64_t deadline = t0 + 10'000'000'000ull;
            std::uint32_t seen = id - 1;
            while (auto value = ipc::wait_for_change(done, seen, deadline)) {
                if (*value == id) {
                    answered = true;
                    break;
                }
                seen = *value;
            }
        } else {
            answered = host.wait_done(id, std::chrono::seconds(10));
        }
        if (!answered) {
            state.SkipWithError("the render thread did not answer");
            return;
        }
        micros.push_back(static_cast<double>(platform::monotonic_ns() - t0) / 1000.0);
    }
    report(state, micros);
}

void BM_RawFutex(benchmark::State& state) { raw_ping_pong(state, state.range(0) != 0); }

void BM_RenderThreadInProcess(benchmark::State& state) {
    test::HostChannel host(test::HostChannel::Header{.max_frames = kFrames});
    auto attached = ipc::Channel::open(host.name());
    auto insert = build_insert("tuner", {});
    insert->prepare(48000.0, kFrames);
    auto& channel = std::get<ipc::Channel>(attached);
    const std::uint32_t last_seen = channel.done_word();
    auto thread = helper::RenderThread::start("bench", std::move(insert), std::move(channel), last_seen);
    host.unlink();
    drive(state, host);
}

#ifdef ORVELLA_CLAP_FIXTURE_DIR
void BM_HelperPassthrough(benchmark::State& state) {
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
    drive(state, host);
}
#endif

// Side by side: the bare two-process exchange, then the same through a render thread in this
// process and through the helper, each with the host sleeping at once (0) or spinning first (1).
BENCHMARK(BM_RawFutex)->ArgName("spin")->Arg(0)->Arg(1)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderThreadInProcess)->ArgName("spin")->Arg(0)->Arg(1)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
#ifdef ORVELLA_CLAP_FIXTURE_DIR
BENCHMARK(BM_HelperPassthrough)->ArgName("spin")->Arg(0)->Arg(1)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
