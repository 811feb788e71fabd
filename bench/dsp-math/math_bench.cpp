// Cost per call of the deterministic math routines beside the platform's libm, on arguments
// in each routine's fast path and in the range that needs reduction or the slower form.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "orvella/airwindows/math.h"

namespace {

namespace m = orvella::airwindows::math;

// Number of arguments each iteration evaluates; report multiplies the iteration count by it so the
// counter is per call rather than per pass over the vector.
constexpr std::size_t kInputs = 4096;

// Draws kInputs values uniformly from [lo, hi) with a fixed seed, so every run and both variants
// of a pair see the same arguments; the draws happen before the timed loop.
std::vector<double> uniform(double lo, double hi, unsigned seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<double> v(kInputs);
  for (double& x : v) x = dist(engine);
  return v;
}

void report(benchmark::State& state) {
  // Total calls over the run, e.g. 1000 iterations × 4096 inputs = 4,096,000.
  const auto calls = static_cast<double>(state.iterations() * kInputs);
  // kIsRate divides the count by elapsed time, and kInvert flips that into elapsed time per call,
  // which the library prints with its own unit prefix.
  state.counters["ns_per_call"] =
      benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename F>
void unary(benchmark::State& state, F f, double lo, double hi) {
  const std::vector<double> inputs = uniform(lo, hi, 1);
  for (auto _ : state) {
    double sum = 0.0;
    // Accumulating every result and handing the sum to DoNotOptimize stops the compiler from
    // dropping calls whose results are otherwise unused.
    for (double x : inputs) sum += f(x);
    benchmark::DoNotOptimize(sum);
  }
  report(state);
}

template <typename F>
void binary(benchmark::State& state, F f, double xlo, double xhi, double ylo, double yhi) {
  // Separate seeds keep the x and y sequences from matching; the ours and libm variants still get
  // identical pairs.
  const std::vector<double> xs = uniform(xlo, xhi, 2);
  const std::vector<double> ys = uniform(ylo, yhi, 3);
  for (auto _ : state) {
    double sum = 0.0;
    for (std::size_t i = 0; i < kInputs; i++) sum += f(xs[i], ys[i]);
    benchmark::DoNotOptimize(sum);
  }
  report(state);
}

// Defines and registers an _ours and a _libm benchmark over the same range; the lambdas pin std
// functions to their double overload.
#define UNARY_PAIR(name, ours, theirs, lo, hi)                                               \
  void BM_##name##_ours(benchmark::State& s) { unary(s, [](double x) { return ours(x); }, lo, hi); } \
  void BM_##name##_libm(benchmark::State& s) { unary(s, [](double x) { return theirs(x); }, lo, hi); } \
  BENCHMARK(BM_##name##_ours);                                                                \
  BENCHMARK(BM_##name##_libm);

// |x| <= π/4: the kernels alone.
UNARY_PAIR(sin_fast, m::sin, std::sin, -0.78, 0.78)
UNARY_PAIR(cos_fast, m::cos, std::cos, -0.78, 0.78)
UNARY_PAIR(tan_fast, m::tan, std::tan, -0.78, 0.78)
// Reduction modulo π/2: the special small multiples and the medium path.
UNARY_PAIR(sin_reduced, m::sin, std::sin, -100.0, 100.0)
UNARY_PAIR(cos_reduced, m::cos, std::cos, -100.0, 100.0)
UNARY_PAIR(tan_reduced, m::tan, std::tan, -100.0, 100.0)
// Multi-precision reduction.
UNARY_PAIR(sin_huge, m::sin, std::sin, 1e20, 1e22)
// asin: the rational form below 0.5, the square-root forms above.
UNARY_PAIR(asin_fast, m::asin, std::asin, -0.5, 0.5)
UNARY_PAIR(asin_reduced, m::asin, std::asin, 0.5, 1.0)
UNARY_PAIR(cbrt, m::cbrt, std::cbrt, -1e3, 1e3)

void BM_pow_fast_ours(benchmark::State& s) {
  // Bases in [0.5, 2) and exponents in [-4, 4) keep results between 1/16 and 16.
  binary(s, [](double x, double y) { return m::pow(x, y); }, 0.5, 2.0, -4.0, 4.0);
}
void BM_pow_fast_libm(benchmark::State& s) {
  binary(s, [](double x, double y) { return std::pow(x, y); }, 0.5, 2.0, -4.0, 4.0);
}
void BM_pow_wide_ours(benchmark::State& s) {
  // Here results reach as far as 1e6^20 = 1e120 and 1e-6^20 = 1e-120, still finite doubles.
  binary(s, [](double x, double y) { return m::pow(x, y); }, 1e-6, 1e6, -20.0, 20.0);
}
void BM_pow_wide_libm(benchmark::State& s) {
  binary(s, [](double x, double y) { return std::pow(x, y); }, 1e-6, 1e6, -20.0, 20.0);
}
BENCHMARK(BM_pow_fast_ours);
BENCHMARK(BM_pow_fast_libm);
BENCHMARK(BM_pow_wide_ours);
BENCHMARK(BM_pow_wide_libm);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
