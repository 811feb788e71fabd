// The stereo convolver next to zita-convolver on the longest built-in room (6.5 s) at 48, 96 and
// 192 kHz, both driven in calls of 128 frames. Two ways of driving them:
// - flat out: calls back to back, zita waiting for its worker threads at every call, so both do
//   all their work as fast as they can: the engines' own CPU cost;
// - paced: one call per block period, as a render thread runs (zita hands its longer partitions
//   to worker threads that need that time). The cost of sleeping and waking is measured with an
//   engine that does nothing and taken off both.
// zita runs with OPT_LATE_CONTIN, so that it keeps working when its workers fall behind instead of
// stopping itself (a stopped zita does no work and looks cheap). Its state is checked after every
// run: a run where it left ST_PROC fails the benchmark and the program exits non-zero.
//
// Reported per engine, over kRuns repetitions: CPU time of the whole process per second of audio
// (its CPU clock counts zita's workers too), the median of the runs; the worst single call on the
// calling thread over all runs, in wall time and in the thread's CPU time (which leaves out time the
// scheduler gave to others on a shared machine), each in µs and over the block period (above 1 the
// call took longer than the audio it produced lasts); zita's late calls (outputs given before its
// workers finished).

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
constexpr std::size_t kLongestRoom = 4;
constexpr int kRuns = 3;
constexpr std::size_t kFlatOutSeconds = 4;
constexpr std::size_t kPacedSeconds = 4;

bool zita_stopped_somewhere = false;

struct Response {
    std::string name;
    double rate;
    std::vector<float> left, right;
};

Response longest_room(double rate) {
    return {"room4_" + std::to_string(int(rate / 1000)) + "k", rate,
            orvella::effects::builtin_impulse(kLongestRoom, 0, rate),
            orvella::effects::builtin_impulse(kLongestRoom, 1, rate)};
}

double thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e9 * double(t.tv_sec) + double(t.tv_nsec);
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

struct Run {
    double cpu_ms_per_s = 0.0;
    double worst_call_us = 0.0;
    double worst_call_cpu_us = 0.0;
    std::size_t late_calls = 0;  // calls whose output zita had to give before its workers finished
    bool stopped = false;        // zita left ST_PROC during the run
};

// Drives one engine (a callable that processes one stereo call in place and answers whether that
// call was late) over `seconds` of audio.
template <typename Engine>
Run measure(Engine&& process_call, const Response& r, std::size_t seconds, bool paced) {
    const std::size_t frames = static_cast<std::size_t>(r.rate);
    const std::vector<float> in_left = orvella::test::programme_signal(frames, r.rate, 1);
    const std::vector<float> in_right = orvella::test::programme_signal(frames, r.rate, 2);
    std::vector<float> left(kBlock), right(kBlock);
    double worst_ns = 0.0, worst_cpu_ns = 0.0;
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
            const double call_cpu_start = thread_cpu_ns();
            const auto start = std::chrono::steady_clock::now();
            if (process_call(left.data(), right.data())) ++late;
            const auto took = std::chrono::steady_clock::now() - start;
            worst_cpu_ns = std::max(worst_cpu_ns, thread_cpu_ns() - call_cpu_start);
            worst_ns = std::max(worst_ns, double(std::chrono::nanoseconds(took).count()));
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
    }
    return {1000.0 * (process_cpu_seconds() - cpu_start) / double(seconds), worst_ns / 1000.0, worst_cpu_ns / 1000.0,
            late, false};
}

Run measure_nothing(const Response& r, std::size_t seconds, bool paced) {
    return measure([](float*, float*) { return false; }, r, seconds, paced);
}

Run measure_ours(const Response& r, std::size_t seconds, bool paced) {
    orvella::dsp::StereoConvolver conv(r.left, r.right, r.rate);
    return measure(
        [&](float* l, float* rt) {
            conv.left().process({l, kBlock}, {l, kBlock});
            conv.right().process({rt, kBlock}, {rt, kBlock});
            return false;
        },
        r, seconds, paced);
}

Run measure_zita(const Response& r, std::size_t seconds, bool paced) {
    // The same scaled responses as ours, so both engines do the same job.
    const float gain = orvella::dsp::StereoConvolver::gain(r.left, r.right, r.rate);
    std::vector<float> left = r.left, right = r.right;
    for (float& x : left) x *= gain;
    for (float& x : right) x *= gain;

    Convproc zita;
    zita.set_options(Convproc::OPT_LATE_CONTIN);  // keep working when late rather than stop
    const auto length = static_cast<uint32_t>(std::max(left.size(), right.size()));
    if (zita.configure(2, 2, length, kBlock, kBlock, Convproc::MAXPART, 0.5f) != 0 ||
        zita.impdata_create(0, 0, 1, left.data(), 0, static_cast<int32_t>(left.size())) != 0 ||
        zita.impdata_create(1, 1, 1, right.data(), 0, static_cast<int32_t>(right.size())) != 0 ||
        zita.start_process(0, SCHED_OTHER) != 0) {
        std::fprintf(stderr, "zita-convolver refused the configuration\n");
        return {0.0, 0.0, 0.0, 0, true};
    }
    Run run = measure(
        [&](float* l, float* rt) {
            std::copy_n(l, kBlock, zita.inpdata(0));
            std::copy_n(rt, kBlock, zita.inpdata(1));
            const int late = zita.process(!paced);
            std::copy_n(zita.outdata(0), kBlock, l);
            std::copy_n(zita.outdata(1), kBlock, rt);
            return late != 0;
        },
        r, seconds, paced);
    run.stopped = zita.state() != Convproc::ST_PROC;
    zita.stop_process();
    while (!zita.check_stop()) sched_yield();
    zita.cleanup();
    return run;
}

// What the repetitions of one engine add up to: the median CPU, the worst call of all.
struct Summary {
    double cpu_ms_per_s = 0.0;
    double worst_call_us = 0.0;
    double worst_call_cpu_us = 0.0;
    std::size_t late_calls = 0;
    bool stopped = false;
};

Summary summarise(std::vector<Run> runs) {
    Summary s;
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.cpu_ms_per_s < b.cpu_ms_per_s; });
    s.cpu_ms_per_s = runs[runs.size() / 2].cpu_ms_per_s;
    for (const Run& r : runs) {
        s.worst_call_us = std::max(s.worst_call_us, r.worst_call_us);
        s.worst_call_cpu_us = std::max(s.worst_call_cpu_us, r.worst_call_cpu_us);
        s.late_calls += r.late_calls;
        s.stopped = s.stopped || r.stopped;
    }
    return s;
}

void side_by_side(benchmark::State& state, const Response& r, bool paced) {
    const std::size_t seconds = paced ? kPacedSeconds : kFlatOutSeconds;
    std::vector<Run> base_runs, our_runs, zita_runs;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            base_runs.push_back(paced ? measure_nothing(r, seconds, paced) : Run{});
            our_runs.push_back(measure_ours(r, seconds, paced));
            zita_runs.push_back(measure_zita(r, seconds, paced));
            if (zita_runs.back().stopped) break;
        }
    }
    const Summary base = summarise(base_runs), ours = summarise(our_runs), zita = summarise(zita_runs);
    const char* way = paced ? "paced" : "flat out";
    if (zita.stopped) {
        zita_stopped_somewhere = true;
        std::printf("FAILED %s %s: zita-convolver left ST_PROC during a run; no ratio is given\n", r.name.c_str(), way);
        state.SkipWithError("zita-convolver stopped processing: its figures would not be its cost");
        return;
    }
    const double period_us = 1e6 * double(kBlock) / r.rate;
    const double ours_cpu = ours.cpu_ms_per_s - base.cpu_ms_per_s;
    const double zita_cpu = zita.cpu_ms_per_s - base.cpu_ms_per_s;
    state.counters["ours_cpu_ms_per_s"] = ours_cpu;
    state.counters["zita_cpu_ms_per_s"] = zita_cpu;
    state.counters["cpu_ratio"] = ours_cpu / zita_cpu;
    state.counters["ours_worst_call_us"] = ours.worst_call_us;
    state.counters["zita_worst_call_us"] = zita.worst_call_us;
    state.counters["ours_worst_call_over_period"] = ours.worst_call_us / period_us;
    state.counters["zita_worst_call_over_period"] = zita.worst_call_us / period_us;
    state.counters["worst_call_ratio"] = ours.worst_call_us / zita.worst_call_us;
    state.counters["ours_worst_call_cpu_over_period"] = ours.worst_call_cpu_us / period_us;
    state.counters["zita_worst_call_cpu_over_period"] = zita.worst_call_cpu_us / period_us;
    state.counters["zita_late_calls"] = double(zita.late_calls);
    std::printf("%s %s (%d runs of %zu s, period %.0f us): ours %.1f ms CPU per s, worst call %.0f us = %.2f x period "
                "(thread CPU %.2f x); zita %.1f ms CPU per s, worst call %.0f us = %.2f x period (thread CPU %.2f x), "
                "%zu late calls; ours/zita: CPU %.2f, worst call %.2f%s\n",
                r.name.c_str(), way, kRuns, seconds, period_us, ours_cpu, ours.worst_call_us,
                ours.worst_call_us / period_us, ours.worst_call_cpu_us / period_us, zita_cpu, zita.worst_call_us,
                zita.worst_call_us / period_us, zita.worst_call_cpu_us / period_us, zita.late_calls, ours_cpu / zita_cpu, ours.worst_call_us / zita.worst_call_us,
                paced ? "" : " (flat out zita waits for its workers in every call, so its worst call is not its "
                             "real-time one)");
}

[[maybe_unused]] const bool registered = [] {
    static const std::vector<Response> rooms{longest_room(48000.0), longest_room(96000.0), longest_room(192000.0)};
    for (const Response& r : rooms) {
        for (bool paced : {false, true}) {
            benchmark::RegisterBenchmark(("convolution/" + r.name + (paced ? "/paced" : "/flat_out")).c_str(),
                                         [&r, paced](benchmark::State& s) { side_by_side(s, r, paced); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (zita_stopped_somewhere) {
        std::fprintf(stderr, "convolution_bench FAILED: zita-convolver stopped in at least one run\n");
        return 1;
    }
    return 0;
}
