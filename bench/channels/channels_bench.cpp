// Round trip of one 128-frame block, side by side:
// - RawFutex: two processes bounce a counter through a shared word with bare futex waits
//   (spin:1 - each side spins 4 us before it sleeps, as the channel's waits do);
// - RenderThreadInProcess: a channel served by a render thread in this process (engine
//   pass-through);
// - HelperPassthrough: a channel served by a real helper process running a pass-through fixture
//   plugin, the whole road of a block.
// Each round trip is timed on its own; the counters give the median and 99th percentile.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "orvella/platform/ulock.h"
#include "platform/clock.h"

namespace {

using namespace orvella;

constexpr std::uint32_t kFrames = 128;
constexpr int kRoundTrips = 20000;

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void report(benchmark::State& state, const std::vector<double>& micros) {
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}

std::uint32_t load(std::uint32_t* w) { return std::atomic_ref<std::uint32_t>(*w).load(std::memory_order_acquire); }
void store(std::uint32_t* w, std::uint32_t v) { std::atomic_ref<std::uint32_t>(*w).store(v, std::memory_order_release); }

// Waits until *w != seen, with or without the channel's spin, with no deadline to speak of.
std::uint32_t await(std::uint32_t* w, std::uint32_t seen, bool spin) {
    if (spin) return *ipc::wait_for_change(w, seen, ~std::uint64_t{0});
    for (;;) {
        const std::uint32_t v = load(w);
        if (v != seen) return v;
        platform::ulock_wait(platform::UL_COMPARE_AND_WAIT_SHARED | platform::ULF_NO_ERRNO, w, seen, 0);
    }
}

void wake(std::uint32_t* w) {
    platform::ulock_wake(platform::UL_COMPARE_AND_WAIT_SHARED | platform::ULF_WAKE_ALL | platform::ULF_NO_ERRNO, w, 0);
}

void raw_ping_pong(benchmark::State& state, bool spin) {
    // Two words on separate lines, like the channel's request and done words.
    void* shared = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto* request = static_cast<std::uint32_t*>(shared);
    auto* done = request + 16;
    const pid_t child = fork();
    if (child == 0) {
        std::uint32_t seen = 0;
        for (;;) {
            seen = await(request, seen, spin);
            if (seen == ~0u) _exit(0);
            store(done, seen);
            wake(done);
        }
    }
    std::vector<double> micros;
    micros.reserve(kRoundTrips);
    std::uint32_t value = 0;
    for (auto _ : state) {
        const std::uint64_t t0 = platform::monotonic_ns();
        store(request, ++value);
        wake(request);
        while (await(done, value - 1, spin) != value) {
        }
        micros.push_back(static_cast<double>(platform::monotonic_ns() - t0) / 1000.0);
    }
    store(request, ~0u);
    wake(request);
    waitpid(child, nullptr, 0);
    munmap(shared, 4096);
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
