/*
 * Unit tests for AudioBuffer's active-frame bookkeeping and for Insert's defaults. Each test
 * builds small buffers, changes the active frame count with set_frames, and checks what views and
 * ranges return and which calls throw InternalError. The last test compares a minimal Insert's
 * plain and keyed processing.
 */
#include <gtest/gtest.h>

#include "orvella/buffer.h"
#include "orvella/insert.h"
#include "orvella/internal_error.h"

namespace orvella {
namespace {

// set_frames clamps to the capacity given at construction: asking for 1000 on a 64-frame buffer
// leaves 64. A buffer with no channels reports 0 frames whatever is asked.
TEST(AudioBuffer, ActiveFramesNeverExceedCapacity) {
    AudioBuffer buffer(2, 64);
    EXPECT_EQ(buffer.frames(), 64u);
    buffer.set_frames(1000);
    EXPECT_EQ(buffer.frames(), 64u);
    buffer.set_frames(10);
    EXPECT_EQ(buffer.channel(0).size(), 10u);
    EXPECT_EQ(buffer.channel_mut(1).size(), 10u);

    AudioBuffer none(0, 64);
    none.set_frames(32);
    EXPECT_EQ(none.frames(), 0u);
}

TEST(AudioBuffer, EmptyBufferGivesEmptyRanges) {
    AudioBuffer buffer(2, 0);
    EXPECT_TRUE(buffer.channel(0).empty());
    EXPECT_TRUE(buffer.channel_range_mut(1, 0, 10).empty());
    auto [l, r] = buffer.stereo_range_mut(0, 10);
    EXPECT_TRUE(l.empty());
    EXPECT_TRUE(r.empty());
}

TEST(AudioBuffer, RangesStopAtActiveFramesAndRefuseBadAccess) {
    AudioBuffer buffer(2, 100);
    buffer.set_frames(50);
    // Start 40 with 20 frames asked, over 50 active frames, is trimmed to 50 − 40 = 10 and points
    // into the channel's own storage.
    auto range = buffer.channel_range_mut(0, 40, 20);
    EXPECT_EQ(range.size(), 10u);
    EXPECT_EQ(range.data(), buffer.channel_mut(0).data() + 40);
    // A count that would overflow start + count still stops at the active frames.
    EXPECT_EQ(buffer.channel_range_mut(0, 10, SIZE_MAX).size(), 40u);

    auto [l, r] = buffer.stereo_range_mut(60, 10);
    EXPECT_TRUE(l.empty());
    EXPECT_TRUE(r.empty());

    // A start of 51 on 50 active frames, a channel index of 2 on a two-channel buffer, and stereo
    // access to a one-channel buffer all throw InternalError.
    EXPECT_THROW(buffer.channel_range_mut(0, 51, 1), InternalError);
    EXPECT_THROW(buffer.channel(2), InternalError);
    EXPECT_THROW(buffer.channel_mut(2), InternalError);
    AudioBuffer mono(1, 8);
    EXPECT_THROW(mono.stereo_range_mut(0, 8), InternalError);
}

TEST(AudioBuffer, SilenceClearsOnlyActiveFrames) {
    AudioBuffer buffer(2, 8);
    for (std::size_t c = 0; c < 2; ++c)
        for (float& s : buffer.channel_mut(c)) s = 1.0f;
    // Shrinking to 4 active frames before silence() limits clearing to frames 0 to 3; growing back
    // to 8 shows frame 4 still holding 1.
    buffer.set_frames(4);
    buffer.silence();
    buffer.set_frames(8);
    for (std::size_t c = 0; c < 2; ++c) {
        auto ch = buffer.channel(c);
        EXPECT_EQ(ch[3], 0.0f);
        EXPECT_EQ(ch[4], 1.0f);
    }
}

// An insert that defines only what it must.
class Doubler final : public Insert {
public:
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        for (float& s : buffer.channel_range_mut(0, start, frames)) s *= 2.0f;
    }
    std::string_view name() const override { return "doubler"; }
};

// Doubler overrides only process and name, so the other calls show the base defaults, and
// process_keyed must give the same samples as process, ignoring the key buffer.
TEST(Insert, DefaultsDoNothingAndKeyedProcessForwards) {
    Doubler insert;
    insert.prepare(48000.0, 64);
    insert.reset();
    EXPECT_EQ(insert.latency_frames(), 0u);
    EXPECT_FALSE(insert.set_parameter("gain", 1.0));
    EXPECT_FALSE(insert.takes_key_input());

    AudioBuffer plain(1, 4), keyed(1, 4), key(1, 4);
    for (std::size_t i = 0; i < 4; ++i) plain.channel_mut(0)[i] = keyed.channel_mut(0)[i] = float(i);
    insert.process(plain, 1, 2);
    insert.process_keyed(keyed, key, 1, 2);
    EXPECT_TRUE(std::equal(plain.channel(0).begin(), plain.channel(0).end(), keyed.channel(0).begin()));
    // Frames 1 and 2 are doubled (1 to 2, 2 to 4); frames 0 and 3 are untouched.
    EXPECT_EQ(plain.channel(0)[3], 3.0f);
    EXPECT_EQ(plain.channel(0)[2], 4.0f);
}

}  // namespace
}  // namespace orvella
