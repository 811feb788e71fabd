// The tape machine kernel through its processor: repeatability, reset, the dual-mono path, the
// properties that follow from its algorithm, and its behaviour at the edges of its ranges.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "orvella/airwindows/kernel_scheme.h"
#include "orvella/airwindows/processor.h"
#include "test_signal.h"

namespace orvella::airwindows {
namespace {

constexpr std::size_t kFrames = 4096;

struct Stereo {
    std::vector<float> left, right;
    bool operator==(const Stereo&) const = default;
};

Processor tape(double rate = 48000.0) { return *Processor::by_slug("tape-machine", rate); }

Stereo run(Processor& p, Stereo audio, std::size_t block = 128) {
    for (std::size_t at = 0; at < audio.left.size(); at += block) {
        const std::size_t n = std::min(block, audio.left.size() - at);
        p.process(std::span(audio.left).subspan(at, n), std::span(audio.right).subspan(at, n));
    }
    return audio;
}

Stereo input() { return {test::program(kFrames, 1), test::program(kFrames, 2)}; }

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    }
    return true;
}

TEST(TapeMachine, SameInputGivesTheSameBits) {
    Processor a = tape(), b = tape();
    const Stereo first = run(a, input());
    const Stereo second = run(b, input(), 37);  // block size does not matter either
    EXPECT_TRUE(same_bits(first.left, second.left));
    EXPECT_TRUE(same_bits(first.right, second.right));
    EXPECT_NE(first.left, input().left);
}

TEST(TapeMachine, ResetGivesAFreshProcessorsOutput) {
    Processor used = tape();
    used.set_param(3, 0.9);
    run(used, input(), 100);  // leaves the kernel mid-block with flutter and filters moving
    used.set_param(3, 0.5);
    used.reset();
    Processor fresh = tape();
    const Stereo again = run(used, input());
    const Stereo expected = run(fresh, input());
    EXPECT_TRUE(same_bits(again.left, expected.left));
    EXPECT_TRUE(same_bits(again.right, expected.right));
}

TEST(TapeMachine, MonoEqualsTheLeftOfDualMono) {
    Processor stereo = tape(), mono = tape();
    const std::vector<float> signal = test::program(kFrames, 3);
    const Stereo dual = run(stereo, {signal, signal});
    std::vector<float> single = signal;
    for (std::size_t at = 0; at < kFrames; at += 100) {
        mono.process_mono(std::span(single).subspan(at, std::min<std::size_t>(100, kFrames - at)));
    }
    EXPECT_TRUE(same_bits(single, dual.left));
}

TEST(TapeMachine, SilenceGivesTinyDeterministicNoise) {
    Processor a = tape(), b = tape();
    const Stereo silence{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    const Stereo out = run(a, silence);
    EXPECT_EQ(out, run(b, silence));
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < kFrames; ++i) {
        ASSERT_LT(std::abs(out.left[i]), 1e-3f);
        ASSERT_LT(std::abs(out.right[i]), 1e-3f);
        ASSERT_FALSE(std::fpclassify(out.left[i]) == FP_SUBNORMAL);
        nonzero += out.left[i] != 0.0f;
    }
    EXPECT_GT(nonzero, kFrames / 2);
    EXPECT_NE(out.left, out.right);  // the two channels have their own generators
}

TEST(TapeMachine, FullyWetOutputStaysWithinTheClipperForAnyDrive) {
    for (double drive : {0.5, 1.0}) {
        Processor p = tape();
        p.set_param(0, drive);  // input
        p.set_param(4, 1.0);    // output +12 dB
        Stereo loud{test::noise(kFrames, 50.0f, 9), test::noise(kFrames, 50.0f, 10)};
        loud.left[7] = std::numeric_limits<float>::infinity();
        const Stereo out = run(p, loud);
        float peak = 0;
        for (std::size_t i = 0; i < kFrames; ++i) peak = std::max({peak, std::abs(out.left[i]), std::abs(out.right[i])});
        EXPECT_LE(peak, 0.99f + 1e-6f) << drive;  // the dither adds far less than 1e-6 here
        EXPECT_GT(peak, 0.9f) << drive;
    }
}

// With the mix at 0 the output is the guarded input plus dither, computed here with the same
// shared steps from the generator seeds.
TEST(TapeMachine, DryMixReturnsTheGuardedInputPlusDither) {
    Processor p = tape();
    p.set_param(5, 0.0);
    Stereo in{test::noise(512, 0.5f, 4), test::noise(512, 0.5f, 5)};
    in.left[3] = std::numeric_limits<float>::quiet_NaN();
    in.left[4] = std::numeric_limits<float>::infinity();
    in.right[5] = -std::numeric_limits<float>::infinity();
    in.right[6] = std::numeric_limits<float>::denorm_min();
    in.left[7] = 0.0f;
    const Stereo out = run(p, in);
    scheme::DitherWords words;
    for (std::size_t i = 0; i < 512; ++i) {
        const double dry_l = scheme::guard_input(in.left[i], words.left);
        const double dry_r = scheme::guard_input(in.right[i], words.right);
        float l, r;
        scheme::write_outputs(scheme::dither(dry_l, words.left), scheme::dither(dry_r, words.right), l, r);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out.left[i]), std::bit_cast<std::uint32_t>(l)) << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out.right[i]), std::bit_cast<std::uint32_t>(r)) << i;
    }
}

TEST(TapeMachine, BlowUpSilencesThePositionAndRestartsTheKernel) {
    // Dry, an input of 20000 reaches the output guard.
    Processor blown = tape(), fresh = tape();
    blown.set_param(5, 0.0);
    fresh.set_param(5, 0.0);
    Stereo in = input();
    in.right[40] = 20000.0f;
    const Stereo out = run(blown, in);
    EXPECT_EQ(out.left[40], 0.0f);
    EXPECT_EQ(out.right[40], 0.0f);
    EXPECT_NE(out.left[39], 0.0f);
    // From the next control block on the kernel runs as a fresh one would from its start.
    Stereo tail{std::vector<float>(in.left.begin() + 128, in.left.end()),
                std::vector<float>(in.right.begin() + 128, in.right.end())};
    const Stereo expected = run(fresh, tail);
    EXPECT_TRUE(same_bits(std::vector<float>(out.left.begin() + 128, out.left.end()), expected.left));
    EXPECT_TRUE(same_bits(std::vector<float>(out.right.begin() + 128, out.right.end()), expected.right));
}

TEST(TapeMachine, EveryParameterChangesTheSound) {
    Processor base = tape();
    const Stereo reference = run(base, input());
    for (std::size_t i = 0; i < 6; ++i) {
        Processor p = tape();
        p.set_param(i, i == 5 ? 0.5 : 0.9);
        EXPECT_NE(run(p, input()), reference) << EFFECTS[kTapeMachine].params[i].key;
    }
}

TEST(TapeMachine, StaysFiniteAcrossTheSampleRateRange) {
    // At the highest rates the flutter depth reaches past the delay line and reads silence
    // there; the output stays finite and bounded.
    for (double rate : {1000.0, 8000.0, 44100.0, 192000.0, 768000.0, 1536000.0}) {
        for (double flutter : {0.0, 0.5, 1.0}) {
            Processor p = tape(rate);
            p.set_param(3, flutter);
            const Stereo out = run(p, input());
            for (std::size_t i = 0; i < kFrames; ++i) {
                ASSERT_TRUE(std::abs(out.left[i]) < 1.0f && std::abs(out.right[i]) < 1.0f)
                    << rate << " " << flutter << " " << i;
            }
        }
    }
}

TEST(TapeMachine, FlutterReadsThroughTheDelayLineOnlyWhenOn) {
    // A click at sample 200: without flutter it reaches the output at once; with flutter the
    // output reads the delay line some twenty samples back (depth 19 at 48 kHz), so the click
    // arrives later.
    Stereo click{std::vector<float>(512), std::vector<float>(512)};
    click.left[200] = click.right[200] = 0.5f;
    Processor off = tape(), on = tape();
    off.set_param(3, 0.0);
    const Stereo direct = run(off, click);
    const Stereo delayed = run(on, click);
    EXPECT_GT(std::abs(direct.left[200]), 0.1f);
    EXPECT_LT(std::abs(delayed.left[200]), 1e-3f);
    float later = 0;
    for (std::size_t i = 201; i < 260; ++i) later = std::max(later, std::abs(delayed.left[i]));
    EXPECT_GT(later, 0.05f);
}

}  // namespace
}  // namespace orvella::airwindows
