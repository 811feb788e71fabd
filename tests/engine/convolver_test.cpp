// The convolution blocks: the radix-2 transform, the zero-latency partitioned convolver against a
// 64-bit direct convolution, and the stereo pair's common gain.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/convolver.h"
#include "dsp/fft.h"
#include "dsp/stereo_convolver.h"

namespace {

using orvella::dsp::Convolver;
using orvella::dsp::Fft;
using orvella::dsp::StereoConvolver;

// Fills n samples from a linear congruential generator seeded from `seed`. Each 32-bit state is
// read as a signed integer and divided by 2^31, so samples lie in [-1, 1). The same seed always
// gives the same sequence.
std::vector<float> noise(std::size_t n, std::uint32_t seed) {
    std::vector<float> out(n);
    std::uint32_t s = seed * 2654435761u + 1u;
    for (float& x : out) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<std::int32_t>(s)) / 2147483648.0f;
    }
    return out;
}

// Compares the bytes rather than using ==, so -0.0 and +0.0 count as different and a NaN can still
// equal itself. This makes the "same bits" checks stricter than value equality.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// ---- Fft ----

TEST(Fft, ForwardIsTheUnscaledDftAndInverseUndoesIt) {
    // Sizes run from the smallest real butterfly (2) up to 1024, so several stage counts are
    // covered.
    for (std::size_t n : {2u, 8u, 64u, 1024u}) {
        const std::vector<float> re0 = noise(n, 1), im0 = noise(n, 2);
        std::vector<float> re = re0, im = im0;
        const Fft fft(n);
        fft.run(re, im, false);
        double worst = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            // The reference is a direct O(n²) DFT in double with sign -1 in the exponent, so
            // `run(..., false)` must be the forward transform with no 1/n factor.
            std::complex<double> sum;
            for (std::size_t t = 0; t < n; ++t) {
                sum += std::complex<double>(re0[t], im0[t]) *
                       std::polar(1.0, -2.0 * std::numbers::pi * double(k * t % n) / double(n));
            }
            worst = std::max(worst, std::abs(sum - std::complex<double>(re[k], im[k])));
        }
        // The tolerance grows with √n·log2(n), roughly how float rounding builds up over log2(n)
        // butterfly stages. For n = 1024 that is 1e-5·32·10 ≈ 3.2e-3.
        EXPECT_LT(worst, 1e-5 * std::sqrt(double(n)) * std::log2(double(n)) + 1e-6) << n;

        // Comparing straight back to the inputs requires the inverse to apply the 1/n scaling
        // itself.
        fft.run(re, im, true);
        for (std::size_t t = 0; t < n; ++t) {
            EXPECT_NEAR(re[t], re0[t], 1e-5) << n << " " << t;
            EXPECT_NEAR(im[t], im0[t], 1e-5) << n << " " << t;
        }
    }
}

TEST(Fft, SizeOneLeavesTheValueAlone) {
    std::vector<float> re{0.75f}, im{-0.5f};
    Fft(1).run(re, im, true);
    EXPECT_EQ(re[0], 0.75f);
    EXPECT_EQ(im[0], -0.5f);
}

// ---- Convolver ----

struct Shape {
    // One expected result: response length, block size B and partition count.
    std::size_t length, block, partitions;
};

// Block size B is the power of two not below floor(√L), held to 64..512; P - 1 = ceil(L / B) - 1.
TEST(Convolver, BlockSizeAndPartitionsFollowTheResponseLength) {
    // Worked examples: L = 4224 gives floor(√4224) = 64, so B = 64 and ceil(4224/64) - 1 = 65. L =
    // 4225 gives floor(√4225) = 65, so B = 128 and ceil(4225/128) - 1 = 33. Lengths 0, 1 and 64
    // all give 0 partitions.
    const std::vector<Shape> shapes = {
        {0, 64, 0},       {1, 64, 0},       {64, 64, 0},      {65, 64, 1},         {100, 64, 1},
        {4224, 64, 65},   {4225, 128, 33},  {16384, 128, 127}, {16641, 256, 65},   {66048, 256, 257},
        {66049, 512, 129}, {300000, 512, 585},
    };
    for (const Shape& s : shapes) {
        const Convolver c(std::vector<float>(s.length, 0.25f));
        EXPECT_EQ(c.block_size(), s.block) << s.length;
        EXPECT_EQ(c.partition_count(), s.partitions) << s.length;
    }
}

// Full-precision reference: y[n] = Σ h[k] x[n - k], with nothing before the first input.
double direct(const std::vector<float>& h, const std::vector<float>& x, std::size_t n) {
    double sum = 0.0;
    // Clamping the tap count to n + 1 keeps x[n - k] from going below index 0. This is how
    // "nothing before the first input" is enforced.
    const std::size_t taps = std::min(h.size(), n + 1);
    for (std::size_t k = 0; k < taps; ++k) sum += double(h[k]) * double(x[n - k]);
    return sum;
}

// Relative to the reference's level, so long and short responses share one tolerance; a late or
// early output (any latency) or a wrong partition would miss by the signal's own size.
void expect_matches_direct(const std::vector<float>& h, const std::vector<float>& x, const std::vector<float>& y) {
    double energy = 0.0;
    std::vector<double> ref(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        ref[n] = direct(h, x, n);
        energy += ref[n] * ref[n];
    }
    // The level is the reference's RMS over the whole output.
    const double level = std::sqrt(energy / double(x.size()));
    double worst = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) worst = std::max(worst, std::abs(double(y[n]) - ref[n]));
    // An empty response gives a zero reference and a zero level. The output must then be exactly
    // zero instead of being divided by a zero level.
    if (level == 0.0) {
        EXPECT_EQ(worst, 0.0) << "length " << h.size();
    } else {
        EXPECT_LT(worst / level, 1e-5) << "length " << h.size();
    }
}

// Around every partition boundary of the small block sizes, and either side of each change of B.
TEST(Convolver, EqualsDirectConvolutionAroundPartitionBoundaries) {
    // The lengths sit either side of 64, 128, 192, 4224/4225 and 16384/16640/16641. Together these
    // cover each partition boundary at B = 64 and each switch to a larger B from the shape table.
    const std::vector<std::size_t> lengths = {0,    1,    2,    63,   64,   65,   100,  127,  128,   129,  191,
                                              192,  193,  4095, 4096, 4224, 4225, 4226, 5000, 16383, 16384, 16385,
                                              16640, 16641, 16700};
    for (std::size_t length : lengths) {
        const std::vector<float> h = noise(length, std::uint32_t(length) + 7);
        // The 1500 extra input frames carry the output past the end of the response, so the tail
        // is compared too.
        const std::vector<float> x = noise(length + 1500, 99);
        Convolver c(h);
        std::vector<float> y(x.size());
        for (std::size_t n = 0; n < x.size(); ++n) y[n] = c.tick(x[n]);
        expect_matches_direct(h, x, y);
    }
}

// Long responses with a sparse input, so the reference stays cheap while every partition is used.
TEST(Convolver, EqualsDirectConvolutionForLongResponses) {
    for (std::size_t length : {66048u, 66049u, 66560u, 66561u, 300000u}) {
        const std::vector<float> h = noise(length, std::uint32_t(length));
        std::vector<float> x(length + 1100, 0.0f);
        const std::vector<float> hits = noise(8, 5);
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            // The hit positions are spread across the response, at i·length/8 plus a small offset
            // below 3000. For length 66048 and i = 1, the position is 1919 + 8256 = 10175. The
            // outputs that follow therefore pass through every partition, and the last hit (about
            // 7/8 of the length) stays inside x.
            at.push_back(i * 7919 % 3000 + i * (length / 8));
            x[at.back()] = hits[i];
        }
        Convolver c(h);
        std::vector<float> y(x.size());
        c.process(x, y);
        double worst = 0.0, energy = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            double ref = 0.0;
            // The reference sums only the eight nonzero inputs, so its cost stays at 8 products
            // per output frame.
            for (std::size_t i : at) {
                if (i <= n && n - i < h.size()) ref += double(x[i]) * double(h[n - i]);
            }
            energy += ref * ref;
            worst = std::max(worst, std::abs(ref - double(y[n])));
        }
        EXPECT_LT(worst / std::sqrt(energy / double(x.size())), 1e-5) << length;
    }
}

// The block path computes exactly what ticking does, whatever the call sizes, also in place.
TEST(Convolver, BlocksOfAnySizeGiveTheSameBitsAsTicks) {
    const std::vector<float> h = noise(20000, 3);
    const std::vector<float> x = noise(12000, 4);
    Convolver ticked(h);
    std::vector<float> expected(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) expected[n] = ticked.tick(x[n]);

    Convolver blocked(h);
    std::vector<float> y = x;
    // The cycle mixes sizes below, equal to and above the 64/128/256 block sizes, plus odd ones
    // (1, 3, 7). Calls therefore start and end at every position within a block.
    const std::size_t sizes[] = {1, 7, 128, 300, 64, 1000, 3, 256};
    for (std::size_t done = 0, i = 0; done < y.size(); ++i) {
        const std::size_t n = std::min(sizes[i % 8], y.size() - done);
        // Input and output are the same span, which checks processing in place.
        const std::span<float> part(y.data() + done, n);
        blocked.process(part, part);
        done += n;
    }
    EXPECT_TRUE(same_bits(y, expected));
}

TEST(Convolver, ClearForgetsTheTailAndStartsAgainAsNew) {
    const std::vector<float> h = noise(9000, 11);
    const std::vector<float> x = noise(5000, 12);
    Convolver used(h);
    std::vector<float> y(x.size());
    used.process(x, y);
    used.clear();
    std::vector<float> silence(20000, 0.0f), after(20000);
    // After clear(), silence must produce exact +0.0 in every frame. Any leftover tail energy or
    // -0.0 would break the bitwise match.
    used.process(silence, after);
    EXPECT_TRUE(same_bits(after, silence));

    used.clear();
    Convolver fresh(h);
    std::vector<float> a(x.size()), b(x.size());
    // A cleared convolver must match a newly built one bit for bit, not just approximately.
    used.process(x, a);
    fresh.process(x, b);
    EXPECT_TRUE(same_bits(a, b));
}

TEST(Convolver, NonFiniteInputCountsAsSilence) {
    const std::vector<float> h = noise(700, 13);
    std::vector<float> x = noise(2000, 14), clean = x;
    // The reference input holds 0.0 exactly where the other input holds NaN, +inf and -inf.
    for (std::size_t i : {5u, 300u, 1200u}) clean[i] = 0.0f;
    x[5] = std::numeric_limits<float>::quiet_NaN();
    x[300] = std::numeric_limits<float>::infinity();
    x[1200] = -std::numeric_limits<float>::infinity();
    Convolver a(h), b(h);
    std::vector<float> ya(x.size()), yb(x.size());
    a.process(x, ya);
    b.process(clean, yb);
    // Bit equality shows that the non-finite samples leave no trace in later outputs either.
    EXPECT_TRUE(same_bits(ya, yb));
}

// ---- StereoConvolver ----

struct GainCase {
    std::vector<float> left, right;
    double rate;
    // Stored in double, then rounded to float at the comparison. The check is therefore an exact
    // match of the float result.
    double expected;  // before rounding to 32 bits
};

TEST(StereoConvolver, GainLevelsTheJointRmsAndFollowsTheRate) {
    // The gain for a silent pair. The first two cases show it is scaled by 44100/rate, and left
    // unscaled when the rate is 0.
    const double floor_gain = 10.07140329435333;
    // The expected values trace the energy rule. Two 50-sample channels at 0.01 have RMS 0.01.
    // With 50 and 150 samples, the energy 200·0.0001 is divided by 2·50, which gives RMS 0.01·√2,
    // and the rate 88200 halves the gain. An infinite sample gives the same result as silence.
    const std::vector<GainCase> cases = {
        {std::vector<float>(100, 0.0f), std::vector<float>(100, 0.0f), 48000, floor_gain * 44100 / 48000},
        {std::vector<float>(100, 0.0f), std::vector<float>(100, 0.0f), 0, floor_gain},
        {std::vector<float>(50, 0.01f), std::vector<float>(50, 0.01f), 44100, 0.0012589254117941662 / double(0.01f)},
        // The right length never enters the divisor: twice the energy over twice the left length.
        {std::vector<float>(50, 0.01f), std::vector<float>(150, 0.01f), 88200,
         0.0012589254117941662 / (double(0.01f) * std::sqrt(2.0)) * 0.5},
        {{}, std::vector<float>(10, 1.0f), 44100, 1.0},
        {{std::numeric_limits<float>::infinity()}, {}, 44100, floor_gain},
    };
    for (const GainCase& c : cases) {
        // The comparison is exact, so gain() must round the same way as the static_cast of the
        // double expectation.
        EXPECT_EQ(StereoConvolver::gain(c.left, c.right, c.rate), static_cast<float>(c.expected))
            << c.left.size() << " " << c.right.size() << " " << c.rate;
    }
}

TEST(StereoConvolver, UnitImpulsesPassTheInputTimesTheGain) {
    const std::vector<float> impulse = {1.0f};
    // A one-tap response of 1.0 on both sides makes each channel's output just the input times the
    // common gain.
    StereoConvolver pair(impulse, impulse, 48000);
    const float g = StereoConvolver::gain(impulse, impulse, 48000);
    const std::vector<float> x = noise(500, 21);
    for (std::size_t n = 0; n < x.size(); ++n) {
        // This exact product shows that the gain is applied as one float multiply of the input,
        // with no further rounding from the convolution.
        ASSERT_EQ(pair.left().tick(x[n]), x[n] * g) << n;
        ASSERT_EQ(pair.right().tick(x[n]), x[n] * g) << n;
    }
}

}  // namespace
