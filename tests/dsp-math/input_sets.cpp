/*
 * Builds deterministic input sets for the oracle comparisons. Each generator seeds its own Source
 * with a distinct constant, so every set is the same on every run and does not depend on the
 * others. A set starts from kSpecials in both signs (crossed with special second arguments for
 * scalbn and pow), then adds random bit patterns, uniform binade samples and clusters near
 * thresholds. Pair sets put the argument in a and leave b at 0.0 unless the routine takes a second
 * argument. k_tan_inputs and rem_pio2_large_inputs return flat records of 3 and 6 doubles instead.
 */
#include "input_sets.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

namespace orvella::dsp_math_test {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every method draws from the one engine, so the order of calls fixes the sequence; reordering
// loops in a generator changes every later input.
class Source {
 public:
  explicit Source(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t bits() { return engine_(); }
  // Random 64 bits read as a double: about 1 draw in 2048 has the all-ones exponent (mostly NaN,
  // rarely infinity), and about as many are subnormal or zero.
  double any_double() { return std::bit_cast<double>(engine_()); }
  bool coin() { return (engine_() & 1) != 0; }
  // Costs one extra engine draw per value for the coin.
  double signed_(double v) { return coin() ? -v : v; }
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine_); }
  std::int64_t integer(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(engine_);
  }
  // A double with a biased exponent drawn uniformly from [lo, hi] (0 = subnormal or zero) and
  // a random mantissa, so every binade is equally represented.
  double binade(int lo, int hi) {
    // Callers pass at most 2046, which leaves out the infinity/NaN exponent. For example,
    // binade(1023 - 30, 1023) gives magnitudes in [2^-30, 2).
    const auto exponent = static_cast<std::uint64_t>(integer(lo, hi));
    const std::uint64_t mantissa = engine_() & ((std::uint64_t{1} << 52) - 1);
    // The sign bit stays clear, so callers wrap the result in signed_ to get negatives.
    return std::bit_cast<double>((exponent << 52) | mantissa);
  }
  // v moved by up to `ulps` units in the last place either way.
  double jitter(double v, int ulps) {
    const std::int64_t step = integer(-ulps, ulps);
    // A negative step wraps modulo 2^64 in the conversion, so the addition subtracts. For a
    // positive finite v, neighbouring bit patterns are neighbouring doubles even across a binade
    // boundary.
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) + static_cast<std::uint64_t>(step));
  }

 private:
  std::mt19937_64 engine_;
};

// b is 0.0 for one-argument routines and fills the record's unused slot.
void add_unary(std::vector<InputPair>& out, double a) { out.push_back({a, 0.0}); }

// Each generator also adds the negation of each entry, so both signs of each special value appear.
const double kSpecials[] = {
    0.0, -0.0, kInf, -kInf, kNaN, -kNaN, 1.0, -1.0, 0.5, -0.5, 2.0, 1e22, -1e22, 1e300, -1e300,
    std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(), std::numbers::pi, std::numbers::pi / 2,
    std::numbers::pi / 4, 3 * std::numbers::pi / 2, 2 * std::numbers::pi,
    // Among the doubles closest to a multiple of π/2: the reduction's hardest cases.
    6381956970095103.0 * 0x1p797, 5.319372648326541e+255, 0x1.6ac5b262ca1ffp+849,
    0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.2d97c7f3321d2p+2, 0x1.921fb54442d18p+2,
    0x1p1023, 0x1p-1022, 0x1p-26, 0x1p-27, 0x1.6a09e667f3bcdp-27, 0x1.921fb54442d18p+20,
    0x1.921fb54442d18p+19, 1e6, 1e9, 1e15, 1e17, 1e19, 1e100, 1e200,
};

}  // namespace

std::vector<InputPair> trig_inputs() {
  Source s(0x5eed0001);
  std::vector<InputPair> out;
  out.reserve(1'100'000);
  for (double v : kSpecials) {
    add_unary(out, v);
    add_unary(out, -v);
  }
  for (int i = 0; i < 200'000; i++) add_unary(out, s.any_double());
  // Exponents 0 to 2046 give finite values only, unlike any_double, which also yields NaNs and
  // infinities.
  for (int i = 0; i < 200'000; i++) add_unary(out, s.signed_(s.binade(0, 2046)));
  for (int i = 0; i < 150'000; i++) add_unary(out, s.uniform(-2.5, 2.5));
  for (int i = 0; i < 50'000; i++) add_unary(out, s.uniform(-8.0, 8.0));
  for (int i = 0; i < 100'000; i++) add_unary(out, s.uniform(-1e6, 1e6));
  // Near-threshold magnitudes of the small-argument shortcuts and the kernel-only range.
  for (int i = 0; i < 50'000; i++) add_unary(out, s.signed_(s.binade(1023 - 30, 1023)));
  // Close to small multiples of π/2 (the special fast paths and their cancellation cases).
  for (int i = 0; i < 100'000; i++) {
    // k from 1 to 12 covers multiples of π/2 up to 6π, and each is jittered by up to 64 ulps.
    const double k = static_cast<double>(s.integer(1, 12));
    add_unary(out, s.signed_(s.jitter(k * std::numbers::pi / 2, 64)));
  }
  // Close to multiples of π/2 across the medium range and just past it.
  for (int i = 0; i < 150'000; i++) {
    const long double k = static_cast<long double>(s.integer(1, std::int64_t{1} << 24));
    // The product is formed in long double before rounding, so where long double is wider than
    // double, near is closer to the true multiple than k times a double π/2 would be.
    const double near = static_cast<double>(k * (std::numbers::pi_v<long double> / 2));
    add_unary(out, s.signed_(s.jitter(near, 4)));
  }
  // Huge arguments through the multi-precision reduction.
  for (int i = 0; i < 50'000; i++) add_unary(out, s.signed_(s.binade(1023 + 20, 2046)));
  return out;
}

std::vector<InputPair> asin_inputs() {
  Source s(0x5eed0002);
  std::vector<InputPair> out;
  out.reserve(1'100'000);
  for (double v : kSpecials) {
    add_unary(out, v);
    add_unary(out, -v);
  }
  // Each edge is stepped from -40 to +40 bit patterns in both signs, so the inputs straddle each
  // threshold on both sides; the neighbours above 1.0 lie outside asin's domain.
  const double edges[] = {1.0, 0.5, 0.975, 0x1.f333300000000p-1, 0x1p-26, 0x1p-1022};
  for (double e : edges) {
    for (int d = -40; d <= 40; d++) {
      add_unary(out, std::bit_cast<double>(std::bit_cast<std::uint64_t>(e) + d));
      add_unary(out, -std::bit_cast<double>(std::bit_cast<std::uint64_t>(e) + d));
    }
  }
  for (int i = 0; i < 300'000; i++) add_unary(out, s.uniform(-1.0, 1.0));
  // At most 2^20 ulps from 1, which is 2^20 × 2^-52 = 2^-32 above 1 and half that below it.
  for (int i = 0; i < 150'000; i++) add_unary(out, s.signed_(s.jitter(1.0, 1 << 20)));
  for (int i = 0; i < 100'000; i++) add_unary(out, s.signed_(s.uniform(0.45, 0.55)));
  for (int i = 0; i < 100'000; i++) add_unary(out, s.signed_(s.uniform(0.96, 0.99)));
  // Biased exponents up to 1022 keep every magnitude below 1, inside the domain.
  for (int i = 0; i < 200'000; i++) add_unary(out, s.signed_(s.binade(0, 1022)));
  for (int i = 0; i < 150'000; i++) add_unary(out, s.any_double());
  return out;
}

std::vector<InputPair> cbrt_inputs() {
  Source s(0x5eed0003);
  std::vector<InputPair> out;
  out.reserve(1'100'000);
  for (double v : kSpecials) {
    add_unary(out, v);
    add_unary(out, -v);
  }
  for (int i = 0; i < 400'000; i++) add_unary(out, s.any_double());
  for (int i = 0; i < 300'000; i++) add_unary(out, s.signed_(s.binade(0, 2046)));
  // Exponent 0 means subnormal, or zero when the random mantissa is all zeros.
  for (int i = 0; i < 150'000; i++) add_unary(out, s.signed_(s.binade(0, 0)));  // subnormal
  for (int i = 0; i < 100'000; i++) add_unary(out, s.uniform(-10.0, 10.0));
  for (int i = 0; i < 60'000; i++) {  // exact cubes and their neighbours
    // With |c| at most 200,000, c^3 is at most 8e15, which is below 2^53 (about 9.007e15), so the
    // cube is exact before jitter moves it by up to 2 ulps.
    const double c = static_cast<double>(s.integer(-200'000, 200'000));
    add_unary(out, s.jitter(c * c * c, 2));
  }
  return out;
}

std::vector<InputPair> scalbn_inputs() {
  Source s(0x5eed0004);
  std::vector<InputPair> out;
  out.reserve(1'100'000);
  // INT_MIN and INT_MAX reach scalbn's clamping. Every int converts to double exactly and comes
  // back unchanged through the int cast in the test.
  const int extreme_n[] = {INT_MIN, INT_MIN + 1, -100000, -2200, -2099, -2098, -2046, -2045,
                           -1075, -1074, -1073, -1023, -1022, -1021, -1, 0, 1, 1022, 1023,
                           1024, 2046, 2047, 2098, 2099, 100000, INT_MAX - 1, INT_MAX};
  for (double v : kSpecials) {
    for (int n : extreme_n) {
      out.push_back({v, static_cast<double>(n)});
      out.push_back({-v, static_cast<double>(n)});
    }
  }
  for (int i = 0; i < 400'000; i++) {
    out.push_back({s.any_double(), static_cast<double>(s.integer(-2300, 2300))});
  }
  for (int i = 0; i < 400'000; i++) {
    out.push_back({s.signed_(s.binade(0, 2046)), static_cast<double>(s.integer(-2300, 2300))});
  }
  for (int i = 0; i < 200'000; i++) {  // results near and inside the subnormal range
    // n spans -1080 - 1023 = -2103 up to -1020 + 1023 = 3.
    out.push_back({s.signed_(s.binade(1, 2046)),
                   static_cast<double>(s.integer(-1080, -1020) - s.integer(-1023, 1023))});
  }
  for (int i = 0; i < 50'000; i++) {
    out.push_back({s.signed_(s.binade(0, 2046)),
                   static_cast<double>(extreme_n[s.integer(0, std::size(extreme_n) - 1)])});
  }
  return out;
}

std::vector<InputPair> pow_inputs() {
  Source s(0x5eed0005);
  std::vector<InputPair> out;
  out.reserve(1'200'000);
  // Around 2^52 and 2^53 the parity of y changes: 0x1p52 + 1 is odd and representable, while every
  // double from 2^53 up is even.
  const double special_y[] = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 0.5, -0.5, 3.0, -3.0, 1.5,
                              kInf, -kInf, kNaN, 0x1p31, 0x1p31 + 1, -0x1p31 - 1, 0x1p52 + 1,
                              0x1p53, 0x1p53 + 2, 0x1p63, 0x1p64, 0x1p65, 1e300, -1e300,
                              0x1.00000ffffffffp31, 0x1p-1074, 1023.5, 1024.0, -1075.0, -1074.5};
  // Each (x, y) pair appears in all four sign combinations.
  for (double x : kSpecials) {
    for (double y : special_y) {
      out.push_back({x, y});
      out.push_back({-x, y});
      out.push_back({x, -y});
      out.push_back({-x, -y});
    }
  }
  for (int i = 0; i < 50'000; i++) {
    out.push_back({s.signed_(s.binade(0, 2046)), special_y[s.integer(0, std::size(special_y) - 1)]});
  }
  // Results spread over every binade, into overflow, underflow and the subnormal range.
  for (int i = 0; i < 400'000; i++) {
    const double x = s.binade(0, 2046);
    const double l = std::log2(x);
    const double e = s.uniform(-1100.0, 1100.0);
    // y = e / log2(x) makes x^y about 2^e, with e in [-1100, 1100], reaching past overflow at
    // 2^1024 and below the smallest subnormal. For example, x = 8 and e = 30 give y = 10, and 8^10
    // = 2^30. l is 0 only when x = 1, and then e is used directly.
    out.push_back({x, l != 0.0 ? e / l : e});
  }
  // Negative x with integer y, odd and even.
  for (int i = 0; i < 100'000; i++) {
    const double x = s.binade(1, 2046);
    const double l = std::log2(x);
    // Rounding gives an integer y with a random parity. When x = 1, y falls back to 3.
    const double y = l != 0.0 ? std::nearbyint(s.uniform(-1100.0, 1100.0) / l) : 3.0;
    out.push_back({-x, y});
  }
  // x within 2^-20 of 1 with huge y: the short logarithm series path.
  for (int i = 0; i < 100'000; i++) {
    const double x = s.jitter(1.0, 1 << 21);
    // Exponents 1043 to 1093 give |y| from 2^20 up to just below 2^71.
    out.push_back({s.coin() ? -x : x, s.signed_(s.binade(1023 + 20, 1023 + 70))});
  }
  // Negative x with odd integer |y| above 2^31: the sign survives overflow and underflow.
  for (int i = 0; i < 50'000; i++) {
    // OR with 1 makes the integer odd; values below 2^53 convert to double exactly, so they stay
    // odd.
    const double y = static_cast<double>(s.integer(std::int64_t{1} << 31, std::int64_t{1} << 53) | 1);
    const double x = s.coin() ? s.jitter(1.0, 1 << 21) : s.binade(1, 2046);
    out.push_back({-x, s.signed_(y)});
  }
  // Subnormal bases with exponents near ±1.
  for (int i = 0; i < 100'000; i++) out.push_back({s.binade(0, 0), s.uniform(-1.2, 1.2)});
  for (int i = 0; i < 100'000; i++) out.push_back({s.any_double(), s.any_double()});
  for (int i = 0; i < 100'000; i++) out.push_back({s.uniform(0.0, 10.0), s.uniform(-50.0, 50.0)});
  for (int i = 0; i < 100'000; i++) {
    // Small integer pairs mix exact results, overflow (20^400), infinities from a zero base with a
    // negative exponent, and both signs of odd and even powers.
    out.push_back({static_cast<double>(s.integer(-20, 20)), static_cast<double>(s.integer(-400, 400))});
  }
  return out;
}

std::vector<double> k_tan_inputs() {
  Source s(0x5eed0006);
  std::vector<double> out;
  out.reserve(3 * 700'000);
  // Three doubles per record; odd is stored as 0.0 or 1.0 and read back with static_cast<int> in
  // the test.
  auto add = [&](double x, double y, int odd) {
    out.push_back(x);
    out.push_back(y);
    out.push_back(odd);
  };
  // The reflection threshold (|x| >= 0.6744) and π/4 itself, either side, both parities.
  for (double edge : {0x1.59428p-1, 0x1.921fb54442d18p-1}) {
    for (int d = -200; d <= 200; d++) {
      const double x = std::bit_cast<double>(std::bit_cast<std::uint64_t>(edge) + d);
      // d & 1 alternates the parity at each step, and also gives 0 or 1 for negative d.
      add(x, 0.0, d & 1);
      add(-x, 0.0, d & 1);
    }
  }
  for (int i = 0; i < 300'000; i++) {  // a reduced argument: a tail below x's last bit
    const double x = s.uniform(-0.7854, 0.7854);
    // |y| is at most |x| × 2^-53, which is less than one ulp of x, like the tail of a reduced
    // argument.
    add(x, x * s.uniform(-1.0, 1.0) * 0x1p-53, static_cast<int>(s.integer(0, 1)));
  }
  for (int i = 0; i < 200'000; i++) add(s.uniform(-0.7854, 0.7854), 0.0, static_cast<int>(s.integer(0, 1)));
  for (int i = 0; i < 200'000; i++) {  // tiny arguments, subnormal ones included
    // Exponents up to 1003 keep magnitudes below 2^-19.
    const double x = s.signed_(s.binade(0, 1023 - 20));
    add(x, x * s.uniform(-1.0, 1.0) * 0x1p-53, static_cast<int>(s.integer(0, 1)));
  }
  return out;
}

std::vector<double> rem_pio2_large_inputs() {
  Source s(0x5eed0007);
  std::vector<double> out;
  out.reserve(6 * 400'000);
  for (int i = 0; i < 400'000; i++) {
    // nx from 1 to 3 says how many pieces carry the input. Unused pieces are written as 0.0, so
    // each record stays six doubles wide.
    const int nx = static_cast<int>(s.integer(1, 3));
    // The leading piece starts at 1, so it is never zero.
    const double piece[3] = {static_cast<double>(s.integer(1, (1 << 24) - 1)),
                             static_cast<double>(s.integer(0, (1 << 24) - 1)),
                             static_cast<double>(s.integer(0, (1 << 24) - 1))};
    // Half in the range a double reaches, half up to where the 690-entry table still leaves
    // room for the recomputation loop.
    const int e0 = static_cast<int>(s.coin() ? s.integer(0, 1010) : s.integer(0, 16000));
    for (int k = 0; k < 3; k++) out.push_back(k < nx ? piece[k] : 0.0);
    out.push_back(e0);
    out.push_back(nx);
    // prec from 0 to 3 covers every precision the large reduction accepts.
    out.push_back(static_cast<double>(s.integer(0, 3)));
  }
  return out;
}

}  // namespace orvella::dsp_math_test
