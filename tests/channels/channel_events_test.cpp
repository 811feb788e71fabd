// Channel event records as instrument events, parameter keys, and the render thread's policy.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ipc/channel.h"

#include "helper/channel_events.h"
#include "helper/render_thread.h"
#include "helper/time_constraint.h"

namespace orvella::helper {
namespace {

// Builds a record in field order: kind, frame offset, data word, key, value.
ipc::EventRecord record(std::uint32_t kind, std::uint32_t offset, std::uint32_t data, std::uint32_t key = 0,
                           double value = 0) {
    return {kind, offset, data, key, value};
}

TEST(ChannelEvents, NoteVelocities) {
    // Velocity scales 0 to 1 onto 127 and clamps to 1..127: 0.5 × 127 = 63.5 becomes 64. Values
    // below 0, and NaN, give 1; values above 1, and infinity, give 127.
    EXPECT_EQ(note_velocity(0.0), 1);
    EXPECT_EQ(note_velocity(0.5), 64);  // 63.5 rounds away from zero
    EXPECT_EQ(note_velocity(2.0), 127);
    EXPECT_EQ(note_velocity(-3.0), 1);
    EXPECT_EQ(note_velocity(std::nan("")), 1);
    EXPECT_EQ(note_velocity(std::numeric_limits<double>::infinity()), 127);
}

TEST(ChannelEvents, NotesClampKeyAndOffsetAndTakeTheChannelFromTheData) {
    // Offset 900 in a 256-frame block is clamped to 255 and key 200 to 127. The channel is the low
    // four bits of the data word, so 0x23 gives 3. In a 0-frame block the time clamps to 0.
    auto on = instrument_event(record(kEventNoteOn, 900, 0x23, 200, 1.0), 256);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->kind, std::uint8_t(EventKind::NoteOn));
    EXPECT_EQ(on->time, 255u);
    EXPECT_EQ(on->channel, 3);
    EXPECT_EQ(on->data1, 127);
    EXPECT_EQ(on->data2, 127);

    auto off = instrument_event(record(kEventNoteOff, 10, 5, 60), 256);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->kind, std::uint8_t(EventKind::NoteOff));
    EXPECT_EQ(off->time, 10u);
    EXPECT_EQ(off->channel, 5);
    EXPECT_EQ(off->data1, 60);

    auto in_empty_block = instrument_event(record(kEventNoteOn, 7, 0, 60, 0.5), 0);
    ASSERT_TRUE(in_empty_block);
    EXPECT_EQ(in_empty_block->time, 0u);
}

TEST(ChannelEvents, RawMidiGivesControlChangeAndPitchBendOnly) {
    // Raw MIDI packs the status in the low byte and the two data bytes above it, so status 0xB1 is
    // a control change on channel 1. Pitch bend joins the two 7-bit bytes, low byte first, and
    // subtracts 8192: 64 × 128 gives 0, 127 × 128 + 127 gives 8191, and zero gives −8192.
    auto cc = instrument_event(record(kEventMidi, 0, 0xB1 + 7 * 256 + 100 * 65536), 64);
    ASSERT_TRUE(cc);
    EXPECT_EQ(cc->kind, std::uint8_t(EventKind::ControlChange));
    EXPECT_EQ(cc->channel, 1);
    EXPECT_EQ(cc->data1, 7);
    EXPECT_EQ(cc->data2, 100);

    auto centre = instrument_event(record(kEventMidi, 0, 0xE0 + 0 * 256 + 64 * 65536), 64);
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->kind, std::uint8_t(EventKind::PitchBend));
    EXPECT_EQ(centre->bend, 0);
    auto top = instrument_event(record(kEventMidi, 0, 0xE0 + 127 * 256 + 127 * 65536), 64);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->bend, 8191);
    auto bottom = instrument_event(record(kEventMidi, 0, 0xE0), 64);
    ASSERT_TRUE(bottom);
    EXPECT_EQ(bottom->bend, -8192);

    // Note-on and channel pressure sent as raw MIDI, parameter records, and unknown kinds all
    // yield no event.
    for (std::uint32_t skipped : {0x90u + 60 * 256 + 100 * 65536, 0xD0u + 50 * 256})
        EXPECT_FALSE(instrument_event(record(kEventMidi, 0, skipped), 64));
    EXPECT_FALSE(instrument_event(record(kEventParameter, 0, 3, 0, 0.5), 64));
    EXPECT_FALSE(instrument_event(record(99, 0, 0), 64));
}

TEST(ChannelEvents, ParameterKeysAreUnsignedDecimal) {
    // Keys print as unsigned decimal over the whole 32-bit range.
    EXPECT_EQ(ParamKey(42).text(), "42");
    EXPECT_EQ(ParamKey(0).text(), "0");
    EXPECT_EQ(ParamKey(4294967295u).text(), "4294967295");
}

ipc::Channel channel_of(std::uint32_t max_frames, double sample_rate) {
    ipc::Channel channel;
    channel.max_frames = max_frames;
    channel.sample_rate = sample_rate;
    return channel;
}

TEST(TimeConstraint, PolicyFromTheChannelsBlockPeriod) {
    // 512 frames at 48000 Hz is 10.667 ms, truncated to 10666666 ns. The computation budget is
    // half the period, and the constraint is the full period.
    const std::uint64_t period = channel_of(512, 48000.0).block_period_ns();
    EXPECT_EQ(period, 10'666'666u);
    auto policy = time_constraint_for(period, 1, 1);
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->period, 10'666'666u);
    EXPECT_EQ(policy->computation, 5'333'333u);
    EXPECT_EQ(policy->constraint, 10'666'666u);
    EXPECT_EQ(policy->preemptible, 1u);
    // A Mac-like time base of 125/3 ns per tick.
    EXPECT_EQ(time_constraint_for(period, 125, 3)->period, 10'666'666u * 3 / 125);
    // Nanoseconds become ticks as ns × third argument / second argument.
    EXPECT_EQ(time_constraint_for(period, 125, 3)->computation, 5'333'333u * 3 / 125);
    // Tick counts saturate rather than wrap on a time base with very short ticks.
    EXPECT_EQ(time_constraint_for(50'000'000, 1, 4'000'000'000u)->period, 4'294'967'295u);
    // A zero in either part of the time base gives no policy instead of dividing by zero.
    EXPECT_FALSE(time_constraint_for(period, 0, 1));
    EXPECT_FALSE(time_constraint_for(period, 1, 0));
}

TEST(RenderThreadName, IsCutToWhatTheSystemKeepsWithoutSplittingACharacter) {
    // The "render " prefix takes 7 bytes and the system keeps 15, which leaves 8 for the plugin
    // name. A long name keeps its first 8 bytes. A two-byte é that would straddle the limit is
    // dropped whole, leaving 14 bytes.
    EXPECT_EQ(render_thread_name("ZamComp"), "render ZamComp");
    EXPECT_EQ(render_thread_name("ZamCompressorX2"), "render ZamCompr");
    EXPECT_EQ(render_thread_name("Zam\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), "render Zam\xC3\xA9\xC3\xA9");
}

}  // namespace
}  // namespace orvella::helper
