// The engine's Live handle on the stretcher: its own rules for channels, sample rate and short
// or missing sequences.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "orvella/stretch/live.h"
#include "test_signal.h"

namespace {

using orvella::stretch::Live;

using In = std::span<const float>;
using Out = std::span<float>;

// Creation fails for 0 and 3 channels; only mono and stereo give a handle.
TEST(Live, TakesOneOrTwoChannelsOnly) {
    EXPECT_FALSE(Live::create(0, 48000.0));
    EXPECT_FALSE(Live::create(3, 48000.0));
    for (unsigned channels : {1u, 2u}) {
        const auto live = Live::create(channels, 48000.0);
        ASSERT_TRUE(live);
        EXPECT_EQ(live->channels(), channels);
        EXPECT_EQ(live->latency(), 5759u);  // a 5760-sample block, less the sample it ends on
    }
}

// NaN, zero, negative and infinite rates all fall back to the 48000 Hz latency. At 44100 Hz the
// block is trunc(0.12 × 44100) = 5292 samples, which gives 5291.
TEST(Live, AnUnusableRateMeans48000) {
    const std::size_t at_48000 = Live::create(2, 48000.0)->latency();
    for (double rate : {std::numeric_limits<double>::quiet_NaN(), 0.0, -96000.0, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(Live::create(2, rate)->latency(), at_48000) << rate;
    EXPECT_EQ(Live::create(2, 44100.0)->latency(), 5291u);
}

TEST(Live, TooFewOrTooShortSequencesAreIgnored) {
    auto live = Live::create(2, 48000.0);
    ASSERT_TRUE(live);
    const std::vector<float> in(128, 0.5f);
    std::vector<float> left(128, 0.25f), right(128, 0.25f), empty;
    const std::vector<float> untouched(128, 0.25f);

    const In one_input[] = {In(in)};
    const Out both_outputs[] = {Out(left), Out(right)};
    // Four malformed calls follow: one input for a stereo handle, a second input of 100 samples
    // against 128, an empty first output, and no outputs at all. Each must leave the 0.25s in
    // place.
    live->process(one_input, both_outputs);  // stereo needs two inputs
    const In short_second[] = {In(in), In(in).first(100)};
    live->process(short_second, both_outputs);
    const In both_inputs[] = {In(in), In(in)};
    const Out empty_first[] = {Out(empty), Out(right)};
    live->process(both_inputs, empty_first);
    live->process(both_inputs, std::span<const Out>());
    EXPECT_EQ(left, untouched);
    EXPECT_EQ(right, untouched);

    // None of those fed the stretcher: it still gives a fresh one's output.
    auto fresh = Live::create(2, 48000.0);
    const std::vector<float> signal = orvella::test::programme_signal(12800, 48000.0, 1);
    std::vector<float> a(128), b(128), c(128), d(128);
    for (std::size_t done = 0; done < signal.size(); done += 128) {
        const In block[] = {In(signal).subspan(done, 128), In(signal).subspan(done, 128)};
        const Out used_out[] = {Out(a), Out(b)};
        const Out fresh_out[] = {Out(c), Out(d)};
        live->set_transpose(3.0f, 8000.0f / 48000.0f, false);
        fresh->set_transpose(3.0f, 8000.0f / 48000.0f, false);
        live->process(block, used_out);
        fresh->process(block, fresh_out);
        ASSERT_EQ(a, c) << done;
        ASSERT_EQ(b, d) << done;
    }
}

TEST(Live, TwoStretchersGiveTheSameOutput) {
    auto first = Live::create(1, 48000.0);
    auto second = Live::create(1, 48000.0);
    const std::vector<float> signal = orvella::test::programme_signal(24000, 48000.0, 2);
    std::vector<float> a(signal.size()), b(signal.size());
    // Both get identical settings, with the limit given as a fraction of the rate.
    for (auto* live : {&*first, &*second}) live->set_transpose(-7.0f, 8000.0f / 48000.0f, true);
    for (std::size_t done = 0; done < signal.size(); done += 480) {
        const In block[] = {In(signal).subspan(done, 480)};
        const Out out_a[] = {Out(a).subspan(done, 480)};
        const Out out_b[] = {Out(b).subspan(done, 480)};
        first->process(block, out_a);
        second->process(block, out_b);
    }
    EXPECT_EQ(a, b);
    double energy = 0.0;
    for (float v : a) energy += double(v) * v;
    // Guards against the case where both outputs match only because both are silent.
    EXPECT_GT(energy, 1.0);  // it did produce sound
}

}  // namespace
