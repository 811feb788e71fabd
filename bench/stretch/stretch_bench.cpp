// The live stretcher against Rubber Band (R3 engine, real-time mode) on the same signals, at
// 48, 96 and 192 kHz:
// - cost, both engines over the same kCostSeconds of stereo audio at +5 semitones, fed in 128-frame
//   calls after one second of warm-up: the calling thread's CPU time per second of audio
//   (cpu_ms_per_s, from the thread CPU clock), the worst single call in wall time (worst_call_us)
//   and in thread CPU time (worst_call_cpu_us, which leaves out time the scheduler gave to others
//   on a shared machine), the 99th percentile of the calls in wall time (p99_call_us), and each of
//   those over the block period (128 frames / rate; above 1 a call took longer than the audio it
//   produced lasts). Our stretcher computes a whole analysis frame inside the call that completes
//   it (split computation is off), so at 96 and 192 kHz its worst call is a frame's work;
// - pitch: the worst error in cents of single partials (110 Hz .. 3150 Hz) moved by -12..+12
//   semitones (counter pitch_error_cents);
// - chords: how far the magnitude spectrum of a transposed four-note chord lies from the ideal
//   transposed chord, in dB, worst of three transpositions (counter chord_error_db).
// A table of both engines' figures and their ratios follows the benchmark output.

#include <benchmark/benchmark.h>

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvella.h"
#include "pitch_measure.h"
#include "test_signal.h"

namespace {

constexpr std::size_t kBlock = 128;
constexpr float kCostSemitones = 5.0f;

using Signal = std::vector<std::vector<float>>;

// One pitch shifter fed 128-frame stereo blocks; out gets as many frames as it gives.
class Engine {
public:
    virtual ~Engine() = default;
    virtual void transpose(float semitones) = 0;
    // Consumes kBlock frames of each channel and appends what comes out to out.
    virtual void block(const float* const* in, Signal& out) = 0;
    // Frames of output to drop so that output frame 0 is input frame 0.
    virtual std::size_t delay() const = 0;
};

class OrvellaEngine final : public Engine {
public:
    explicit OrvellaEngine(double rate) : h_(ov_stretch_new()), limit_(float(8000.0 / rate)) {
        ov_stretch_preset_default(h_, 2, float(rate));
    }
    ~OrvellaEngine() override { ov_stretch_free(h_); }
    void transpose(float semitones) override { ov_stretch_set_transpose_semitones(h_, semitones, limit_); }
    void block(const float* const* in, Signal& out) override {
        float* o[] = {buffer_[0], buffer_[1]};
        ov_stretch_process(h_, in, kBlock, o, kBlock);
        for (std::size_t c = 0; c < 2; ++c) out[c].insert(out[c].end(), buffer_[c], buffer_[c] + kBlock);
    }
    std::size_t delay() const override {
        return std::size_t(ov_stretch_input_latency(h_) + ov_stretch_output_latency(h_));
    }

private:
    OvStretch* h_;
    float limit_;
    float buffer_[2][kBlock];
};

class RubberBandEngine final : public Engine {
public:
    explicit RubberBandEngine(double rate)
        : rb_(std::size_t(rate), 2,
              RubberBand::RubberBandStretcher::OptionProcessRealTime | RubberBand::RubberBandStretcher::OptionEngineFiner) {
        rb_.setMaxProcessSize(kBlock);
    }
    void transpose(float semitones) override { rb_.setPitchScale(std::exp2(double(semitones) / 12.0)); }
    void block(const float* const* in, Signal& out) override {
        rb_.process(in, kBlock, false);
        for (int available = rb_.available(); available > 0; available = rb_.available()) {
            const std::size_t n = std::min<std::size_t>(std::size_t(available), kBlock);
            float* o[] = {buffer_[0], buffer_[1]};
            const std::size_t got = rb_.retrieve(o, n);
            if (got == 0) break;
            for (std::size_t c = 0; c < 2; ++c) out[c].insert(out[c].end(), buffer_[c], buffer_[c] + got);
        }
    }
    std::size_t delay() const override { return rb_.getStartDelay(); }

private:
    mutable RubberBand::RubberBandStretcher rb_;
    float buffer_[2][kBlock]{};
};

std::unique_ptr<Engine> make_engine(const std::string& name, double rate) {
    if (name == "orvella") return std::make_unique<OrvellaEngine>(rate);
    return std::make_unique<RubberBandEngine>(rate);
}

// Runs the signal through, in 128-frame blocks, and returns the output aligned to the input.
Signal run(Engine& engine, const Signal& in) {
    Signal out(2);
    const std::size_t frames = in[0].size() / kBlock * kBlock;
    for (std::size_t done = 0; done < frames; done += kBlock) {
        const float* block[] = {in[0].data() + done, in[1].data() + done};
        engine.block(block, out);
    }
    const std::size_t drop = std::min(engine.delay(), out[0].size());
    for (auto& channel : out) channel.erase(channel.begin(), channel.begin() + std::ptrdiff_t(drop));
    return out;
}

struct Partial {
    double frequency, amplitude;
};

Signal tones(const std::vector<Partial>& parts, double rate, std::size_t frames, double ratio = 1.0) {
    std::vector<float> x(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        double v = 0.0;
        for (const Partial& p : parts) v += p.amplitude * std::sin(2.0 * M_PI * p.frequency * ratio * double(n) / rate);
        x[n] = float(v);
    }
    return {x, x};
}

double ratio_of(double semitones) { return std::exp2(semitones / 12.0); }

double worst_pitch_error(const std::string& name, double rate) {
    double worst = 0.0;
    const std::size_t frames = std::size_t(2.0 * rate);
    for (float semitones : {12.0f, 7.0f, 4.0f, -5.0f, -12.0f}) {
        for (double f : {110.0, 440.0, 1000.0, 3150.0}) {
            auto engine = make_engine(name, rate);
            engine->transpose(semitones);
            const Signal out = run(*engine, tones({{f, 0.5}}, rate, frames));
            const double wanted = f * ratio_of(semitones);
            const std::size_t window = std::size_t(rate / 6000.0) * 1024;  // about 0.17 s
            if (out[0].size() < std::size_t(1.2 * rate)) return std::numeric_limits<double>::quiet_NaN();
            const double got = orvella::test::partial_frequency(out[0], std::size_t(0.5 * rate), wanted, rate, window);
            worst = std::max(worst, std::fabs(orvella::test::cents(got, wanted)));
        }
    }
    return worst;
}

double worst_chord_error(const std::string& name, double rate) {
    const std::vector<Partial> chord{{261.63, 0.3}, {329.63, 0.2}, {392.0, 0.25}, {466.16, 0.1}};
    std::size_t length = 1;
    while (length < std::size_t(0.65 * rate)) length <<= 1;
    // Enough that the measured stretch lies inside either engine's output after its delay.
    const std::size_t frames = std::size_t(1.2 * rate) + length;
    double worst = -1000.0;
    for (float semitones : {4.0f, -3.0f, 12.0f}) {
        auto engine = make_engine(name, rate);
        engine->transpose(semitones);
        const Signal out = run(*engine, tones(chord, rate, frames));
        const Signal ideal = tones(chord, rate, frames, ratio_of(semitones));
        const std::size_t from = std::size_t(0.5 * rate);
        if (out[0].size() < from + length) return std::numeric_limits<double>::quiet_NaN();  // too little came out
        worst = std::max(worst, orvella::test::spectrum_error_db(out[0], from, ideal[0], from, length, rate, 4000.0));
    }
    return worst;
}

constexpr std::size_t kCostSeconds = 10;

struct Figures {
    double cpu_ms_per_second = 0.0, worst_call_us = 0.0, worst_call_cpu_us = 0.0, p99_call_us = 0.0, period_us = 0.0,
           pitch_cents = 0.0, chord_db = 0.0;
};
std::map<std::pair<double, std::string>, Figures> results;

double thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

void stretch(benchmark::State& state, const std::string& name, double rate) {
    Figures& figures = results[{rate, name}];
    figures.pitch_cents = worst_pitch_error(name, rate);
    figures.chord_db = worst_chord_error(name, rate);
    figures.period_us = 1e6 * double(kBlock) / rate;

    const auto second = std::size_t(rate) / kBlock * kBlock;
    const Signal source{orvella::test::programme_signal(second, rate, 1), orvella::test::programme_signal(second, rate, 2)};
    auto engine = make_engine(name, rate);
    engine->transpose(kCostSemitones);
    Signal sink(2);
    for (auto& channel : sink) channel.reserve(4 * second);
    run(*engine, source);  // warm-up
    double worst_ns = 0.0, worst_cpu_ns = 0.0, cpu_ns = 0.0;
    std::size_t seconds = 0;
    std::vector<double> calls_ns;
    calls_ns.reserve(second / kBlock * kCostSeconds);
    for (auto _ : state) {  // one second of audio per iteration, kCostSeconds iterations for every engine
        for (auto& channel : sink) channel.clear();
        for (std::size_t done = 0; done < second; done += kBlock) {
            const float* block[] = {source[0].data() + done, source[1].data() + done};
            const double cpu_start = thread_cpu_ns();
            const auto start = std::chrono::steady_clock::now();
            engine->block(block, sink);
            const double took = double(std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count());
            const double took_cpu = thread_cpu_ns() - cpu_start;
            worst_cpu_ns = std::max(worst_cpu_ns, took_cpu);
            worst_ns = std::max(worst_ns, took);
            cpu_ns += took_cpu;
            calls_ns.push_back(took);
        }
        ++seconds;
    }
    figures.cpu_ms_per_second = cpu_ns / double(seconds) / 1e6;
    figures.worst_call_us = worst_ns / 1000.0;
    figures.worst_call_cpu_us = worst_cpu_ns / 1000.0;
    std::sort(calls_ns.begin(), calls_ns.end());
    figures.p99_call_us = calls_ns.empty() ? 0.0 : calls_ns[calls_ns.size() * 99 / 100] / 1000.0;
    state.counters["audio_seconds"] = double(seconds);
    state.counters["cpu_ms_per_s"] = figures.cpu_ms_per_second;
    state.counters["worst_call_us"] = figures.worst_call_us;
    state.counters["worst_call_over_period"] = figures.worst_call_us / figures.period_us;
    state.counters["worst_call_cpu_us"] = figures.worst_call_cpu_us;
    state.counters["worst_call_cpu_over_period"] = figures.worst_call_cpu_us / figures.period_us;
    state.counters["p99_call_us"] = figures.p99_call_us;
    state.counters["p99_call_over_period"] = figures.p99_call_us / figures.period_us;
    state.counters["pitch_error_cents"] = figures.pitch_cents;
    state.counters["chord_error_db"] = figures.chord_db;
}

[[maybe_unused]] const bool registered = [] {
    for (double rate : {48000.0, 96000.0, 192000.0}) {
        for (const char* name : {"orvella", "rubberband"}) {
            benchmark::RegisterBenchmark(("stretch/" + std::string(name) + "/" + std::to_string(int(rate))).c_str(),
                                         stretch, std::string(name), rate)
                ->Iterations(kCostSeconds)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

void print_comparison() {
    std::printf("\nStretch cost over %zu s of audio per engine and rate, +5 semitones, 128-frame calls; "
                "'/period' = over the block period (128 frames / rate)\n",
                kCostSeconds);
    std::printf("%-7s %-11s %8s %10s %13s %8s %12s %8s %9s %8s %12s %9s\n", "rate", "engine", "period", "cpu_ms/s",
                "worst_call_us", "/period", "worst_cpu_us", "/period", "p99_us", "/period", "pitch_cents", "chord_dB");
    for (double rate : {48000.0, 96000.0, 192000.0}) {
        const auto ours = results.find({rate, "orvella"});
        const auto theirs = results.find({rate, "rubberband"});
        for (const auto& it : {ours, theirs}) {
            if (it == results.end()) continue;
            const Figures& f = it->second;
            std::printf("%-7.0f %-11s %8.0f %10.2f %13.1f %8.2f %12.1f %8.2f %9.1f %8.3f %12.4f %9.1f\n", rate,
                        it->first.second.c_str(), f.period_us, f.cpu_ms_per_second, f.worst_call_us,
                        f.worst_call_us / f.period_us, f.worst_call_cpu_us, f.worst_call_cpu_us / f.period_us,
                        f.p99_call_us, f.p99_call_us / f.period_us, f.pitch_cents, f.chord_db);
        }
        if (ours != results.end() && theirs != results.end()) {
            const Figures& a = ours->second;
            const Figures& b = theirs->second;
            std::printf("%-7.0f %-11s %8s %10.2f %13.2f %8s %12.2f %8s %9.2f %8s %12.2f %+9.1f   (orvella / "
                        "rubberband; chord dB: difference)\n",
                        rate, "ratio", "", a.cpu_ms_per_second / b.cpu_ms_per_second, a.worst_call_us / b.worst_call_us,
                        "", a.worst_call_cpu_us / b.worst_call_cpu_us, "", a.p99_call_us / b.p99_call_us, "",
                        a.pitch_cents / b.pitch_cents, a.chord_db - b.chord_db);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_comparison();
    return 0;
}
