// Cost of every buildable kind: one second of 48 kHz stereo audio in calls of 128 frames, as a
// render thread would drive it. The benchmark's time is wall time per second of audio; the
// counters are the calling thread's CPU time per second of audio (cpu_ms_per_s) and the worst
// single call (worst_call_us), also over the 2667 µs block period (worst_call_over_period).
// Each kind runs twice: on programme material, and on silence after a second of silence, where a
// kind that sleeps through silence (the reverbs) shows what sleeping saves.
//
// Two kinds whose defaults hide their cost run under settings that make them work, labelled:
// "pitch-shift" at +5 semitones beside its default 0 (where the stretcher has no transposition to
// do), and "ir-reverb" with its longest room ("ir" 4, 6.5 s) beside its default room 1. "ir" is read
// only at construction, so those run on inserts built through the factory. Both also run paced,
// one call per block period for 3000 calls, reporting the worst call against the period and how
// many calls took longer than it (late_calls); worst_call_cpu_over_period is the worst call in the
// thread's CPU time, which leaves out time the scheduler gave to others on a shared machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvella.h"
#include "orvella/buffer.h"
#include "orvella/factory.h"
#include "test_signal.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 128;
constexpr std::size_t kSecond = 48000;
constexpr double kPeriodUs = 1e6 * double(kBlock) / kRate;
constexpr std::size_t kPacedCalls = 3000;

enum class Material { Programme, Silence };

// One stereo call of kBlock frames, in place.
using ProcessCall = std::function<void(float* left, float* right)>;

// How a benched insert is made: through the exported interface (with values set after
// construction), or through the factory when a key is read only at construction.
struct Setup {
    std::string kind;
    std::vector<std::pair<const char*, double>> settings;  // ov_insert_set_param after ov_insert_new
    orvella::ParamMap construction;                        // non-empty: built through the factory
};

// An insert made from a Setup, owning whatever it was made through.
class Benched {
public:
    explicit Benched(const Setup& setup) {
        if (!setup.construction.empty()) {
            insert_ = orvella::build_insert(setup.kind, setup.construction);
            if (!insert_) {
                error_ = "the factory does not build " + setup.kind;
                return;
            }
            insert_->prepare(kRate, kBlock);
            buffer_ = orvella::AudioBuffer(2, kBlock);
            return;
        }
        handle_ = ov_insert_new(setup.kind.c_str(), kBlock, kRate);
        if (handle_ == nullptr) {
            error_ = ov_last_error();
            return;
        }
        for (const auto& [key, value] : setup.settings) {
            if (ov_insert_set_param(handle_, key, value) != 0) error_ = std::string("refused ") + key;
        }
    }
    ~Benched() { ov_insert_free(handle_); }
    Benched(const Benched&) = delete;
    Benched& operator=(const Benched&) = delete;

    const std::string& error() const { return error_; }

    void process(float* left, float* right) {
        if (handle_ != nullptr) {
            ov_insert_process(handle_, left, right, kBlock);
            return;
        }
        std::copy_n(left, kBlock, buffer_.channel_mut(0).begin());
        std::copy_n(right, kBlock, buffer_.channel_mut(1).begin());
        insert_->process(buffer_, 0, kBlock);
        std::copy_n(buffer_.channel(0).begin(), kBlock, left);
        std::copy_n(buffer_.channel(1).begin(), kBlock, right);
    }

private:
    OvInsert* handle_ = nullptr;
    std::unique_ptr<orvella::Insert> insert_;
    orvella::AudioBuffer buffer_;
    std::string error_;
};

double thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e9 * double(t.tv_sec) + double(t.tv_nsec);
}

struct Source {
    std::vector<float> left, right;
};

Source material(Material m) {
    if (m == Material::Silence) return {std::vector<float>(kSecond, 0.0f), std::vector<float>(kSecond, 0.0f)};
    return {orvella::test::programme_signal(kSecond, kRate, 1), orvella::test::programme_signal(kSecond, kRate, 2)};
}

void one_second_of_stereo(benchmark::State& state, const Setup& setup, Material kind_of_material) {
    Benched insert(setup);
    if (!insert.error().empty()) return state.SkipWithError(insert.error().c_str());
    const Source source = material(kind_of_material);
    std::vector<float> left(kBlock), right(kBlock);
    if (kind_of_material == Material::Silence) {
        for (std::size_t done = 0; done < kSecond; done += kBlock) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            insert.process(left.data(), right.data());
        }
    }
    double worst_ns = 0.0, cpu_ns = 0.0;
    std::size_t seconds = 0;
    for (auto _ : state) {
        const double cpu_start = thread_cpu_ns();
        for (std::size_t done = 0; done < kSecond; done += kBlock) {
            std::copy_n(source.left.begin() + done, kBlock, left.begin());
            std::copy_n(source.right.begin() + done, kBlock, right.begin());
            const auto start = std::chrono::steady_clock::now();
            insert.process(left.data(), right.data());
            const auto took = std::chrono::steady_clock::now() - start;
            worst_ns = std::max(worst_ns, double(std::chrono::nanoseconds(took).count()));
            benchmark::DoNotOptimize(left.data());
        }
        cpu_ns += thread_cpu_ns() - cpu_start;
        ++seconds;
    }
    state.counters["cpu_ms_per_s"] = cpu_ns / 1e6 / double(std::max<std::size_t>(seconds, 1));
    state.counters["worst_call_us"] = worst_ns / 1000.0;
    state.counters["worst_call_over_period"] = worst_ns / 1000.0 / kPeriodUs;
}

void add_ns(timespec& t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

// One call per block period, as a render thread runs, for kPacedCalls calls (8 s at 48 kHz).
void paced(benchmark::State& state, const std::string& label, const Setup& setup) {
    Benched insert(setup);
    if (!insert.error().empty()) return state.SkipWithError(insert.error().c_str());
    const Source source = material(Material::Programme);
    std::vector<float> left(kBlock), right(kBlock);
    std::vector<double> calls_us;
    calls_us.reserve(kPacedCalls);
    double cpu_ns = 0.0, worst_cpu_ns = 0.0;
    for (auto _ : state) {
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        const double cpu_start = thread_cpu_ns();
        for (std::size_t call = 0, done = 0; call < kPacedCalls; ++call, done = (done + kBlock) % (kSecond / kBlock * kBlock)) {
            add_ns(next, std::lround(kPeriodUs * 1000.0));
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
            }
            std::copy_n(source.left.begin() + done, kBlock, left.begin());
            std::copy_n(source.right.begin() + done, kBlock, right.begin());
            const double call_cpu_start = thread_cpu_ns();
            const auto start = std::chrono::steady_clock::now();
            insert.process(left.data(), right.data());
            calls_us.push_back(double(std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count()) / 1000.0);
            worst_cpu_ns = std::max(worst_cpu_ns, thread_cpu_ns() - call_cpu_start);
            benchmark::DoNotOptimize(left.data());
        }
        cpu_ns += thread_cpu_ns() - cpu_start;
    }
    std::sort(calls_us.begin(), calls_us.end());
    const double worst = calls_us.back();
    const double p99 = calls_us[calls_us.size() * 99 / 100];
    const auto late = std::size_t(calls_us.end() - std::upper_bound(calls_us.begin(), calls_us.end(), kPeriodUs));
    const double audio_seconds = double(calls_us.size() * kBlock) / kRate;
    state.counters["cpu_ms_per_s"] = cpu_ns / 1e6 / audio_seconds;
    state.counters["p99_call_us"] = p99;
    state.counters["worst_call_us"] = worst;
    state.counters["worst_call_over_period"] = worst / kPeriodUs;
    state.counters["worst_call_cpu_over_period"] = worst_cpu_ns / 1000.0 / kPeriodUs;
    state.counters["late_calls"] = double(late);
    std::printf("%s paced at 48 kHz: worst call %.0f us = %.2f x the %.0f us period (in thread CPU time %.2f x), "
                "p99 %.0f us, %zu of %zu calls over the period\n",
                label.c_str(), worst, worst / kPeriodUs, kPeriodUs, worst_cpu_ns / 1000.0 / kPeriodUs, p99, late,
                calls_us.size());
}

void register_kind(const std::string& label, const Setup& setup, bool with_silence) {
    benchmark::RegisterBenchmark(("kind/" + label).c_str(), one_second_of_stereo, setup, Material::Programme)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (!with_silence) return;
    benchmark::RegisterBenchmark(("kind-silence/" + label).c_str(), one_second_of_stereo, setup, Material::Silence)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void register_paced(const std::string& label, const Setup& setup) {
    benchmark::RegisterBenchmark(("kind-paced/" + label).c_str(), paced, label, setup)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

[[maybe_unused]] const bool registered = [] {
    for (const std::string& kind : orvella::buildable_kind_names()) {
        if (kind == "pitch-shift" || kind == "ir-reverb") continue;  // below, with their settings named
        register_kind(kind, {kind, {}, {}}, true);
    }
    const Setup pitch_0{"pitch-shift", {{"semitones", 0.0}}, {}};
    const Setup pitch_5{"pitch-shift", {{"semitones", 5.0}}, {}};
    const Setup room_1{"ir-reverb", {}, {{"ir", 1.0}}};
    const Setup room_4{"ir-reverb", {}, {{"ir", 4.0}}};
    register_kind("pitch-shift/semitones:0", pitch_0, true);
    register_kind("pitch-shift/semitones:+5", pitch_5, true);
    register_kind("ir-reverb/room:1", room_1, true);
    register_kind("ir-reverb/room:4", room_4, true);
    register_paced("pitch-shift/semitones:+5", pitch_5);
    register_paced("ir-reverb/room:4", room_4);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
