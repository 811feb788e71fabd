#pragma once

// The steps every kernel's `run` shares around its own algorithm: the input guard with the
// quiet-input substitution, the dither and the output guard. Kernels keep their two dither
// generator words in their state and pass them in; everything here is pure and inline.

#include <bit>
#include <cstdint>

namespace orvella::airwindows::scheme {

inline constexpr std::uint32_t kDitherSeedLeft = 0x9e3779b9u;
inline constexpr std::uint32_t kDitherSeedRight = 0x7f4a7c15u;

// The 64-bit value nearest 1/44100: sample_rate times this is 1 at 44100 Hz.
inline constexpr double kRateScale = 2.2675736961451248e-05;
inline double rate_scale(double sample_rate) { return sample_rate * kRateScale; }

// Output magnitude at which a kernel counts as blown up.
inline constexpr float kBlowUp = 10000.0f;

// The two dither generators of a kernel, at their seeds.
struct DitherWords {
    std::uint32_t left = kDitherSeedLeft;
    std::uint32_t right = kDitherSeedRight;
};

inline std::uint32_t xorshift(std::uint32_t w) {
    w ^= w << 13;
    w ^= w >> 17;
    w ^= w << 5;
    return w;
}

// Subnormal 32-bit values become zero of the same sign; everything else passes.
inline float flush_subnormal(float x) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    if ((bits & 0x7f800000u) == 0) return std::bit_cast<float>(bits & 0x80000000u);
    return x;
}

// Input guard and quiet-input substitution: a subnormal input becomes a signed zero, an
// infinite or NaN one +0; the widened sample, when its magnitude is below 1.18e-23, is replaced
// by the channel's generator word (its value before this sample's advance) times 1.18e-17, so
// silence never feeds subnormals into the algorithm.
inline double guard_input(float x, std::uint32_t word) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    if ((bits & 0x7f800000u) == 0x7f800000u) x = 0.0f;
    x = flush_subnormal(x);
    double d = x;
    const double magnitude = d < 0.0 ? -d : d;
    if (magnitude < 1.18e-23) d = double(word) * 1.18e-17;
    return d;
}

// The frexp-convention exponent of y rounded to a 32-bit float (value = m * 2^e, m in
// 0.5..1); subnormals give their true exponent; zero, infinity and NaN give 0.
inline int float_exponent(double y) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(float(y));
    const int biased = int((bits >> 23) & 0xffu);
    if (biased == 0xff) return 0;
    if (biased == 0) {
        const std::uint32_t mantissa = bits & 0x7fffffu;
        if (mantissa == 0) return 0;
        return int(std::bit_width(mantissa)) - 149;
    }
    return biased - 126;
}

// 2^n exactly, for n in -1022..1023.
inline double exact_power_of_two(int n) { return std::bit_cast<double>(std::uint64_t(n + 1023) << 52); }

// Dither on a 64-bit result: advances the generator word and adds noise scaled to the result's
// 32-bit exponent.
inline double dither(double y, std::uint32_t& word) {
    const int e = float_exponent(y);
    word = xorshift(word);
    return y + ((double(word) - 2147483647.0) * 5.5e-36) * exact_power_of_two(e + 62);
}

// Output guard: rounds both results to 32 bits. When either is NaN or has a magnitude of 10000
// or more, both outputs become +0 and the result is true; otherwise subnormals flush to zero.
inline bool write_outputs(double left, double right, float& out_left, float& out_right) {
    const float l = float(left);
    const float r = float(right);
    const bool blown = !(l < kBlowUp && l > -kBlowUp) || !(r < kBlowUp && r > -kBlowUp);
    if (blown) {
        out_left = 0.0f;
        out_right = 0.0f;
        return true;
    }
    out_left = flush_subnormal(l);
    out_right = flush_subnormal(r);
    return false;
}

}  // namespace orvella::airwindows::scheme
