// Distance and nebula reverb kernels: dry settings, settled DC, the reverb's internal rate,
// its line lengths, its tail and its reset.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "distance_reverb.h"
#include "kernel_rig.h"
#include "orvella/airwindows/kernel_scheme.h"
#include "test_signal.h"

namespace orvella::airwindows {
namespace {

using kernels::Distance2;
using kernels::Galactic;
using kernels::GalacticLines;

// Each output may differ from its input only by the dither tolerance for that input value. The
// first mismatch stops the check and reports its index.
void expect_passes_through(const std::vector<float>& in, const std::vector<float>& out) {
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], test::dither_tolerance(in[i])) << i;
}

// Root mean square over the half-open range from..to. to must exceed from, or the division is by
// zero.
double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

TEST(Distance, DryMixReturnsTheInput) {
    test::Rig<Distance2> rig(kDistance);
    rig.set("mix", 0.0);
    const auto in = test::noise(4096, 0.9f);
    expect_passes_through(in, rig.run_mono(in));
}

TEST(Distance, CoefficientsFollowTheRate) {
    // Thresholds of stages 0 and 12 at the base rate. The kernel divides them by the rate scale
    // and multiplies the soft slew of 0.6 by it.
    const double base[Distance2::kStages] = {0.618033988749894, 1.939655408070737};
    for (const double rate : {44100.0, 96000.0}) {
        test::Rig<Distance2> rig(kDistance, rate);
        rig.set("atmosphere", 0.0);
        // One silent sample makes the kernel work out its coefficients, which the getters then
        // read.
        rig.run_mono(std::vector<float>(1, 0.0f));
        const double s = scheme::rate_scale(rate);
        EXPECT_EQ(rig.kernel().threshold(0), base[0] / s);
        EXPECT_EQ(rig.kernel().threshold(12), base[1] / s);
        EXPECT_EQ(rig.kernel().soft_slew(), 0.6 * s);
        EXPECT_EQ(rig.kernel().offset_scale(), 0.0);
        EXPECT_EQ(rig.kernel().level_correction(), 1.0);
    }
}

TEST(Distance, WithoutAtmosphereFullyWetDcComesBackUnchanged) {
    // No offset and a level correction of 1: the smoothing filters settle on v / soft slew,
    // which is the input while the slew stages do not bite.
    for (const double rate : {44100.0, 48000.0}) {
        test::Rig<Distance2> rig(kDistance, rate);
        rig.set("atmosphere", 0.0);
        rig.set("mix", 1.0);
        EXPECT_NEAR(rig.settle(0.5f, 8192), 0.5, 1e-6) << rate;
    }
}

TEST(Distance, FullyWetOutputStaysBoundedOnLoudNoise) {
    test::Rig<Distance2> rig(kDistance);
    rig.set("mix", 1.0);
    const auto out = rig.run_mono(test::noise(48000, 1.0f));
    EXPECT_EQ(rig.blowups(), 0);
    EXPECT_LT(test::peak(out), 4.0);
}

TEST(NebulaReverb, NetworkRunsAtAReducedRateAtHighSampleRates) {
    const struct {
        double rate;
        int cycle_end;
    } cases[] = {{8000.0, 1}, {44100.0, 1}, {48000.0, 1}, {96000.0, 2}, {132300.0, 3}, {176400.0, 4}, {768000.0, 4}};
    for (const auto& c : cases) {
        test::Rig<Galactic> rig(kNebulaReverb, c.rate);
        rig.run_mono(std::vector<float>(1, 0.0f));
        EXPECT_EQ(rig.kernel().cycle_end(), c.cycle_end) << c.rate;
    }
}

TEST(NebulaReverb, ReferencesRampFromTheLastStepToTheNewOne) {
    // At 132.3 kHz the network runs every third sample; the samples that follow read
    // P, (2P + n) / 3 and (P + 2n) / 3, P being the previous step's value and n the new one.
    test::Rig<Galactic> rig(kNebulaReverb, 132300.0);
    // At 24000 samples, the last ~10000 of them carry signal returned by the lines.
    const auto in = test::noise(24000, 0.8f);  // the lines give nothing back for the first ~14000
    double last_step = 0.0;
    int steps = 0, since = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        rig.run_mono({in[i]});
        ++since;
        const double n = rig.kernel().reference(0, 3);
        // While reference 3 holds its value the samples belong to the current step; a change marks
        // a new step.
        if (n == last_step) continue;
        if (steps > 0) {
            // Past the first step, each new step comes exactly three samples after the last one.
            EXPECT_EQ(since, 3) << i;
        }
        const double p = last_step;
        EXPECT_EQ(rig.kernel().reference(0, 0), p) << i;
        // With p = 0.3 and n = 0.6, the ramp reads 0.3, then (0.6 + 0.6) / 3 = 0.4, then (0.3 +
        // 1.2) / 3 = 0.5, and reference 3 holds the new 0.6.
        EXPECT_EQ(rig.kernel().reference(0, 1), (n + (p + p)) / 3.0) << i;
        EXPECT_EQ(rig.kernel().reference(0, 2), (n + (p + n)) / 3.0) << i;
        last_step = n;
        since = 0;
        ++steps;
    }
    // One step every three samples over 24000 samples gives about 8000 steps. Requiring more than
    // 2000 shows the ramp was checked many times.
    EXPECT_GT(steps, 2000);
}

TEST(NebulaReverb, EveryLineFitsItsBufferAtAnySize) {
    // Bigness 0, 0.5 and 1 give the smallest, middle and largest lines. Each length must be
    // positive and strictly less than its buffer's capacity.
    for (const double bigness : {0.0, 0.5, 1.0}) {
        test::Rig<Galactic> rig(kNebulaReverb);
        rig.set("bigness", bigness);
        rig.run_mono(std::vector<float>(1, 0.0f));
        for (int i = 0; i < Galactic::kNetworkLines; ++i) {
            EXPECT_GT(rig.kernel().line_length(i), 0) << bigness << " line " << i;
            EXPECT_LT(std::size_t(rig.kernel().line_length(i)), GalacticLines::kLengths[i]) << bigness << " line " << i;
        }
    }
}

TEST(NebulaReverb, DryMixReturnsTheInput) {
    test::Rig<Galactic> rig(kNebulaReverb);
    rig.set("mix", 0.0);
    const auto in = test::noise(4096, 0.9f);
    expect_passes_through(in, rig.run_mono(in));
    // A mix of 0 must also leave the wet level at exactly 0.
    EXPECT_EQ(rig.kernel().wet(), 0.0);
}

std::vector<float> impulse(std::size_t frames) {
    std::vector<float> s(frames, 0.0f);
    // A burst of 64 samples alternating between +0.9 and -0.9, followed by silence.
    for (std::size_t i = 0; i < 64; ++i) s[i] = (i % 2 == 0) ? 0.9f : -0.9f;
    return s;
}

TEST(NebulaReverb, ImpulseLeavesADecayingTail) {
    for (const double rate : {48000.0, 96000.0, 176400.0}) {
        test::Rig<Galactic> rig(kNebulaReverb, rate);
        // Samples per second at this rate, so the windows are in seconds: early runs from 0.5 s to
        // 1 s and late from 11 s to 12 s.
        const std::size_t second = std::size_t(rate);
        const auto out = rig.run_mono(impulse(second * 12));
        const double early = rms(out, second / 2, second);
        const double late = rms(out, second * 11, second * 12);
        EXPECT_GT(early, 1e-4) << rate;
        EXPECT_LT(late, early / 10.0) << rate;
    }
}

TEST(NebulaReverb, ResetSilencesTheTailAtOnce) {
    test::Rig<Galactic> rig(kNebulaReverb);
    const auto ringing = rig.run_mono(impulse(24000));
    EXPECT_GT(rms(ringing, 12000, 24000), 1e-4);
    // Reset through the processor must empty the network, so silence afterwards comes out below
    // 1e-6.
    rig.processor().reset();
    const auto after = rig.run_mono(std::vector<float>(24000, 0.0f));
    EXPECT_LT(test::peak(after), 1e-6);  // only the quiet-input substitution and dither
}

}  // namespace
}  // namespace orvella::airwindows
