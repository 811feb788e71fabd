// The stereo convolver next to zita-convolver on the same responses, both driven in blocks of 128
// frames. Two ways of driving them:
// - flat out: blocks back to back, zita waiting for its worker threads at every block, so both do
//   all their work as fast as they can: the engines' own CPU cost;
// - paced: one block per block period, as a render thread runs (zita hands its longer partitions
//   to worker threads that need that time; driven faster, it would skip their work). The cost of
//   sleeping and waking is measured with an engine that does nothing and taken off both.
// Reported per engine: process CPU time per second of audio (the whole process's CPU clock, which
// counts zita's workers too) and the worst single block on the calling thread; then ours / zita.
// On a shared machine other work inflates both figures at random, so each is the best of three runs.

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

Response two_second_noise() { return {"2s_stereo_48k", 48000.0, decaying_noise(96000, 1), decaying_noise(96000, 2)}; }

// The largest built-in room (6.5 s) at a high rate: the longest response the effects use.
Response room_four_192k() {
    return {"room4_192k", 192000.0, orvella::effects::builtin_impulse(4, 0, 192000.0),
            orvella::effects::builtin_impulse(4, 1, 192000.0)};
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void add_ns(timespec& t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

struct Figures {
    double cpu_ms_per_second = 0.0;
    double worst_block_us = 0.0;
    std::size_t late_blocks = 0;  // blocks whose output zita had to give before its workers finished
};

// Drives one engine (a callable that processes one stereo block in place and answers whether that
// block was late) over `seconds` of audio.
template <typename Engine>
Figures measure(Engine&& process_block, const Response& r, std::size_t seconds, bool paced) {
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
            if (paced) {
                add_ns(next, period_ns);
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
                }
            }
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

Figures measure_nothing(const Response& r, std::size_t seconds, bool paced) {
    return measure([](float*, float*) { return false; }, r, seconds, paced);
}

Figures measure_ours(const Response& r, std::size_t seconds, bool paced) {
    orvella::dsp::StereoConvolver conv(r.left, r.right, r.rate);
    return measure(
        [&](float* l, float* rt) {
            conv.left().process({l, kBlock}, {l, kBlock});
            conv.right().process({rt, kBlock}, {rt, kBlock});
            return false;
        },
        r, seconds, paced);
}

Figures measure_zita(const Response& r, std::size_t seconds, bool paced) {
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
            const int late = zita.process(!paced);
            std::copy_n(zita.outdata(0), kBlock, l);
            std::copy_n(zita.outdata(1), kBlock, rt);
            return late != 0;
        },
        r, seconds, paced);
    zita.stop_process();
    while (!zita.check_stop()) sched_yield();
    zita.cleanup();
    return f;
}

Figures best(const Figures& a, const Figures& b) {
    return {std::min(a.cpu_ms_per_second, b.cpu_ms_per_second), std::min(a.worst_block_us, b.worst_block_us),
            std::max(a.late_blocks, b.late_blocks)};
}

constexpr int kRuns = 3;

void side_by_side(benchmark::State& state, const Response& r, bool paced) {
    const auto seconds = static_cast<std::size_t>(state.range(0));
    Figures base, ours, zita;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            const Figures b = paced ? measure_nothing(r, seconds, paced) : Figures{};
            const Figures o = measure_ours(r, seconds, paced);
            const Figures z = measure_zita(r, seconds, paced);
            base = run == 0 ? b : best(base, b);
            ours = run == 0 ? o : best(ours, o);
            zita = run == 0 ? z : best(zita, z);
        }
    }
    const double ours_cpu = ours.cpu_ms_per_second - base.cpu_ms_per_second;
    const double zita_cpu = zita.cpu_ms_per_second - base.cpu_ms_per_second;
    state.counters["ours_cpu_ms_per_s"] = ours_cpu;
    state.counters["zita_cpu_ms_per_s"] = zita_cpu;
    state.counters["ours_worst_block_us"] = ours.worst_block_us;
    state.counters["zita_worst_block_us"] = zita.worst_block_us;
    state.counters["cpu_ratio"] = ours_cpu / zita_cpu;
    state.counters["worst_block_ratio"] = ours.worst_block_us / zita.worst_block_us;
    state.counters["zita_late_blocks"] = double(zita.late_blocks);
    std::printf("%s %s: ours %.2f ms CPU per s of audio, worst block %.1f us; zita %.2f ms, worst block %.1f us, "
                "late blocks %zu (most in a run); ratio ours/zita: CPU %.2f, worst block %.2f%s\n",
                r.name.c_str(), paced ? "paced" : "flat out", ours_cpu, ours.worst_block_us, zita_cpu,
                zita.worst_block_us, zita.late_blocks, ours_cpu / zita_cpu, ours.worst_block_us / zita.worst_block_us,
                paced ? "" : " (zita waits for its workers here, so its worst block is not its real-time one)");
}

[[maybe_unused]] const bool registered = [] {
    static const Response noise = two_second_noise();
    static const Response room = room_four_192k();
    for (const Response* r : {&noise, &room}) {
        for (bool paced : {false, true}) {
            benchmark::RegisterBenchmark(("convolution/" + r->name + (paced ? "/paced" : "/flat_out")).c_str(),
                                         [r, paced](benchmark::State& s) { side_by_side(s, *r, paced); })
                ->Arg(paced ? 3 : 10)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
