// The stereo convolver next to zita-convolver on the same responses, both driven in blocks of 128
// frames at the pace of real time, as a render thread would (zita hands its longer partitions to
// worker threads that need that time; driven faster, it skips their work and reports them late).
// Reported per engine: process CPU time per second of audio (the whole process's CPU clock, which
// counts zita's workers too), the worst single block on the calling thread, and for zita the blocks
// it reported late; then the ratios ours / zita.

#include <benchmark/benchmark.h>

#include <sched.h>
#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "dsp/stereo_convolver.h"
#include "effects/impulse_responses.h"
#include "test_signal.h"

namespace {

constexpr std::size_t kBlock = 128;

struct Response {
    std::string name;
    double rate;
    std::vector<float> left, right;
};

// Exponentially decaying noise (60 dB over its length), a stand-in for a measured room.
std::vector<float> decaying_noise(std::size_t n, std::uint32_t seed) {
    std::vector<float> out(n);
    std::uint32_t s = seed * 2654435761u + 7u;
    for (std::size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        const double white = double(static_cast<std::int32_t>(s)) / 2147483648.0;
        out[i] = static_cast<float>(white * std::exp(-6.9078 * double(i) / double(n)));
    }
    return out;
}

Response two_second_noise() {
    return {"2s_noise_48k", 48000.0, decaying_noise(96000, 1), decaying_noise(96000, 2)};
}

// The largest built-in room (6.5 s) at the highest common rate: the longest response the effects use.
Response room_four_192k() {
    return {"room4_192k", 192000.0, orvella::effects::builtin_impulse(4, 0, 192000.0),
            orvella::effects::builtin_impulse(4, 1, 192000.0)};
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Figures {
    double cpu_ms_per_second = 0.0;
    double worst_block_us = 0.0;
    std::size_t late_blocks = 0;
};

void sleep_until(const timespec& t) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

void add_ns(timespec& t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

// One engine: a callable that processes one stereo block in place and answers whether it was late.
template <typename Engine>
Figures measure(Engine&& process_block, const Response& r, std::size_t seconds) {
    const std::size_t frames = static_cast<std::size_t>(r.rate);
    const std::vector<float> in_left = orvella::test::programme_signal(frames, r.rate, 1);
    const std::vector<float> in_right = orvella::test::programme_signal(frames, r.rate, 2);
    std::vector<float> left(kBlock), right(kBlock);
    double worst_ns = 0.0;
    std::size_t late = 0;
    const long period_ns = std::lround(1e9 * double(kBlock) / r.rate);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const double cpu_start = process_cpu_seconds();
    for (std::size_t s = 0; s < seconds; ++s) {
        for (std::size_t done = 0; done + kBlock <= frames; done += kBlock) {
            add_ns(next, period_ns);
            sleep_until(next);
            std::copy_n(in_left.begin() + done, kBlock, left.begin());
            std::copy_n(in_right.begin() + done, kBlock, right.begin());
            const auto start = std::chrono::steady_clock::now();
            if (process_block(left.data(), right.data())) ++late;
            const auto took = std::chrono::steady_clock::now() - start;
            worst_ns = std::max(worst_ns, double(std::chrono::nanoseconds(took).count()));
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
    }
    return {1000.0 * (process_cpu_seconds() - cpu_start) / double(seconds), worst_ns / 1000.0, late};
}

Figures measure_ours(const Response& r, std::size_t seconds) {
    orvella::dsp::StereoConvolver conv(r.left, r.right, r.rate);
    return measure(
        [&](float* l, float* rt) {
            conv.left().process({l, kBlock}, {l, kBlock});
            conv.right().process({rt, kBlock}, {rt, kBlock});
            return false;
        },
        r, seconds);
}

Figures measure_zita(const Response& r, std::size_t seconds) {
    // The same scaled responses as ours, so both engines do the same job.
    const float gain = orvella::dsp::StereoConvolver::gain(r.left, r.right, r.rate);
    std::vector<float> left = r.left, right = r.right;
    for (float& x : left) x *= gain;
    for (float& x : right) x *= gain;

    Convproc zita;
    const auto length = static_cast<uint32_t>(std::max(left.size(), right.size()));
    if (zita.configure(2, 2, length, kBlock, kBlock, Convproc::MAXPART, 0.5f) != 0 ||
        zita.impdata_create(0, 0, 1, left.data(), 0, static_cast<int32_t>(left.size())) != 0 ||
        zita.impdata_create(1, 1, 1, right.data(), 0, static_cast<int32_t>(right.size())) != 0 ||
        zita.start_process(0, SCHED_OTHER) != 0) {
        std::fprintf(stderr, "zita-convolver refused the configuration\n");
        return {};
    }
    const Figures f = measure(
        [&](float* l, float* rt) {
            std::copy_n(l, kBlock, zita.inpdata(0));
            std::copy_n(rt, kBlock, zita.inpdata(1));
            const int late = zita.process(false);
            std::copy_n(zita.outdata(0), kBlock, l);
            std::copy_n(zita.outdata(1), kBlock, rt);
            return late != 0;
        },
        r, seconds);
    zita.stop_process();
    while (!zita.check_stop()) sched_yield();
    zita.cleanup();
    return f;
}

void side_by_side(benchmark::State& state, const Response& r) {
    const auto seconds = static_cast<std::size_t>(state.range(0));
    Figures ours, zita;
    for (auto _ : state) {
        ours = measure_ours(r, seconds);
        zita = measure_zita(r, seconds);
    }
    state.counters["ours_cpu_ms_per_s"] = ours.cpu_ms_per_second;
    state.counters["zita_cpu_ms_per_s"] = zita.cpu_ms_per_second;
    state.counters["ours_worst_block_us"] = ours.worst_block_us;
    state.counters["zita_worst_block_us"] = zita.worst_block_us;
    state.counters["cpu_ratio_ours_to_zita"] = ours.cpu_ms_per_second / zita.cpu_ms_per_second;
    state.counters["worst_block_ratio_ours_to_zita"] = ours.worst_block_us / zita.worst_block_us;
    state.counters["zita_late_blocks"] = double(zita.late_blocks);
    std::printf("%s: ours %.2f ms CPU per s of audio, worst block %.1f us; zita %.2f ms, worst block %.1f us, "
                "%zu blocks late; CPU ratio ours/zita %.2f, worst-block ratio %.2f\n",
                r.name.c_str(), ours.cpu_ms_per_second, ours.worst_block_us, zita.cpu_ms_per_second,
                zita.worst_block_us, zita.late_blocks, ours.cpu_ms_per_second / zita.cpu_ms_per_second,
                ours.worst_block_us / zita.worst_block_us);
}

[[maybe_unused]] const bool registered = [] {
    static const Response noise = two_second_noise();
    static const Response room = room_four_192k();
    for (const Response* r : {&noise, &room}) {
        benchmark::RegisterBenchmark(("convolution/" + r->name).c_str(), side_by_side, *r)
            ->Arg(5)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
