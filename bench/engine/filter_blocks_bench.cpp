// Per-sample cost of the shared blocks that most kinds run: one biquad stage, the compressor's
// detector and gain path, and the LFO. One second of 48 kHz audio per iteration.

#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/biquad.h"
#include "dsp/compressor.h"
#include "dsp/lfo.h"
#include "orvella/buffer.h"
#include "test_signal.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kSecond = 48000;
// Block size for the compressor; 48000 / 128 = 375 blocks exactly, so the block loop never reads
// past the end of source.
constexpr std::size_t kBlock = 128;

void biquad_stage(benchmark::State& state) {
    const std::vector<float> source = orvella::test::programme_signal(kSecond, kRate, 1);
    // Coefficients are designed once outside the timed loop, so only tick_stage is measured.
    const auto k = orvella::dsp::Coefficients::design(orvella::dsp::FilterType::Peaking, 1000, 1, 6, kRate);
    orvella::dsp::BiquadState filter;
    std::vector<float> samples(kSecond);
    for (auto _ : state) {
        // Restoring the source each iteration filters the same input rather than the last output;
        // this copy is inside the timed loop and counted. Filter state carries over between
        // iterations.
        samples = source;
        for (float& x : samples) x = orvella::dsp::tick_stage(filter, k, x);
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(biquad_stage)->Unit(benchmark::kMicrosecond);

void compressor_stereo(benchmark::State& state) {
    orvella::dsp::Compressor compressor("compressor", -24, 30, 12, 0.003, 0.25, 1.0f);
    compressor.prepare(kRate, kBlock);
    const std::vector<float> source = orvella::test::programme_signal(kSecond, kRate, 1);
    orvella::AudioBuffer buffer(2, kBlock);
    for (auto _ : state) {
        for (std::size_t done = 0; done < kSecond; done += kBlock) {
            for (std::size_t c = 0; c < 2; ++c) {
                // Both channels receive the same mono signal.
                std::copy_n(source.begin() + done, kBlock, buffer.channel_mut(c).begin());
            }
            compressor.process(buffer, 0, kBlock);
            benchmark::DoNotOptimize(buffer.channel(0).data());
        }
    }
}
BENCHMARK(compressor_stereo)->Unit(benchmark::kMicrosecond);

void lfo_sine(benchmark::State& state) {
    orvella::dsp::Lfo lfo{.rate = 0.7};
    lfo.prepare(kRate);
    for (auto _ : state) {
        double sum = 0.0;
        for (std::size_t i = 0; i < kSecond; ++i) {
            // The sum goes to DoNotOptimize so the value and advance calls stay in the timed loop.
            sum += lfo.value();
            lfo.advance();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(lfo_sine)->Unit(benchmark::kMicrosecond);

}  // namespace
