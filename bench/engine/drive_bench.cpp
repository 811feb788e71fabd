// What a "drive" or "mode" change costs the distortion: the whole 8192-point curve is refilled
// inside set_parameter, on the thread that sets it. Alternating values keep every call a real
// refill. The shaper's own per-sample cost is next to it for scale.

#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/shaper4x.h"
#include "orvella/factory.h"
#include "test_signal.h"

namespace {

constexpr double kRate = 48000.0;

void distortion_drive_change(benchmark::State& state) {
    auto insert = orvella::build_insert("distortion", {});
    insert->prepare(kRate, 128);
    const auto mode = static_cast<double>(state.range(0));
    insert->set_parameter("mode", mode);
    double drive = 10.0;
    for (auto _ : state) {
        drive = drive == 10.0 ? 90.0 : 10.0;
        benchmark::DoNotOptimize(insert->set_parameter("drive", drive));
    }
}
BENCHMARK(distortion_drive_change)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void shaper4x_one_second_mono(benchmark::State& state) {
    orvella::dsp::Shaper4x shaper;
    shaper.table.resize(8192);
    orvella::dsp::fill_distortion_curve(shaper.table.data(), shaper.table.size(), 0, 0.2);
    shaper.prepare(kRate);
    const std::vector<float> source = orvella::test::programme_signal(48000, kRate, 1);
    std::vector<float> samples(source.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < source.size(); ++i) samples[i] = shaper.process(0, source[i]);
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(shaper4x_one_second_mono)->Unit(benchmark::kMillisecond);

}  // namespace
