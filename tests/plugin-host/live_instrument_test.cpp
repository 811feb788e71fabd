/*
 * Tests an instrument hosted from fixture CLAP plugins, opened through FileUnit at 48 kHz. Each
 * test sends timed events, renders a block and then checks two things: the samples added to the
 * buffer, and the probe's record of what reached the plugin. Sent events wait in a queue until a
 * render hands them over. A render that finds the unit's cell locked adds nothing and keeps both
 * its events and any pending reset for the next render. All notes off has to end every held note,
 * including on the sticky fixtures whose reset leaves voices sounding, in both the CLAP-note and
 * MIDI dialects.
 */
#include <gtest/gtest.h>

#include "audio_path_probe.h"
#include "fixture_support.h"
#include "instrument_block_cases.h"
#include "orvella/plugin_host/clap/live_instrument.h"
#include "orvella/plugin_host/file_unit.h"

namespace orvella {
namespace {

using namespace clap;

// Opens the fixture named by the test parameter with a maximum block of 256 frames and keeps the
// unit alive for as long as its instrument is in use.
struct LiveInstrument : ::testing::TestWithParam<const char*> {
    std::unique_ptr<FileUnit> unit;
    std::unique_ptr<Instrument> synth;
    // Owned by the fixture: created in SetUp and deleted in TearDown.
    test::FixtureProbe* probe = nullptr;

    void SetUp() override {
        auto opened = FileUnit::open("clap", test::fixtures(), GetParam(), 48000.0, 256);
        // A failed open stops the test here and prints the unit's own error message.
        ASSERT_TRUE(opened) << opened.error();
        unit = opened.take();
        synth = unit->instrument().take();
        probe = new test::FixtureProbe();
        // Cleared after opening, so the checks see only what the test body itself causes.
        probe->clear();
    }
    void TearDown() override { delete probe; }
    // Gives access to the queue, reset and held-note state that the Instrument interface does not
    // expose.
    ClapLiveInstrument& live() { return static_cast<ClapLiveInstrument&>(*synth); }
};

// The fixture synth holds velocity / 4 for each sounding note on every channel.
TEST_P(LiveInstrument, RendersNotesAtTheirFrameOffsets) {
    AudioBuffer buffer(2, 256);
    synth->send(Event::note_on(10, 0, 60, 127));
    synth->send(Event::note_off(100, 0, 60));
    synth->send(Event::note_on(600, 3, 64, 127));  // past the block: its last frame
    synth->render(buffer, 0, 256);
    // All three events are taken in this one render, including the one that was clamped into the
    // block.
    EXPECT_EQ(live().queued(), 0u);
    for (std::size_t c = 0; c < 2; ++c) {
        const auto s = buffer.channel(c);
        EXPECT_EQ(s[9], 0.0f);
        EXPECT_FLOAT_EQ(s[10], 0.25f);
        EXPECT_FLOAT_EQ(s[99], 0.25f);
        // The note-off at frame 100 silences the block from that frame onward, while frame 99
        // still sounds.
        EXPECT_EQ(s[100], 0.0f);
        EXPECT_EQ(s[254], 0.0f);
        EXPECT_FLOAT_EQ(s[255], 0.25f);
    }
    // The instrument adds: a second render of the held note into the same buffer doubles it.
    AudioBuffer steady(1, 64);
    synth->render(steady, 0, 64);
    synth->render(steady, 0, 64);
    EXPECT_FLOAT_EQ(steady.channel(0)[0], 0.5f);
}

TEST_P(LiveInstrument, RendersAtAStartFrame) {
    AudioBuffer buffer(2, 128);
    synth->send(Event::note_on(0, 0, 60, 127));
    // Renders frames 64 to 127. The note-on at offset 0 counts from the range start, so it first
    // sounds at buffer frame 64.
    synth->render(buffer, 64, 64);
    // Frames before the start are left as they were.
    EXPECT_EQ(buffer.channel(0)[63], 0.0f);
    EXPECT_FLOAT_EQ(buffer.channel(1)[64], 0.25f);
    // A range past the active frames renders nothing and touches nothing.
    buffer.set_frames(100);
    synth->send(Event::note_on(0, 0, 61, 127));
    // Frame 101 is past the 100 active frames. The queued note-on is still taken off the queue, as
    // the next check shows.
    synth->render(buffer, 101, 16);
    EXPECT_EQ(live().queued(), 0u);
    // Still the level written by the first render and not doubled, so this render wrote nothing.
    EXPECT_FLOAT_EQ(buffer.channel(0)[99], 0.25f);
    // A range reaching past them is cut at the active end.
    AudioBuffer shorter(1, 256);
    shorter.set_frames(40);
    synth->render(shorter, 32, 64);
    // Renders only frames 32 to 39. One note's level here shows that the note sent before the
    // skipped range did not start a voice.
    EXPECT_FLOAT_EQ(shorter.channel(0)[39], 0.25f);
    // Shrinking the active frames leaves the storage as it was.
    EXPECT_EQ(shorter.capacity(), 256u);
}

TEST_P(LiveInstrument, QueueHoldsFiveHundredTwelveEvents) {
    // Uses channel i / 128 and key i % 128, so all 513 notes are distinct across channels 0 to 4.
    // The last one finds the queue full.
    for (int i = 0; i < 513; ++i) synth->send(Event::note_on(0, std::uint8_t(i / 128), std::uint8_t(i % 128), 100));
    EXPECT_EQ(live().queued(), 512u);
    AudioBuffer buffer(2, 64);
    synth->render(buffer, 0, 64);
    // One render hands the whole full queue to the plugin.
    EXPECT_EQ(probe->events().size(), 512u);
    synth->send(Event{0, 5, 1, 2, 0, 0});  // an unknown kind is ignored
    synth->render(buffer, 0, 64);
    EXPECT_EQ(probe->events().size(), 512u);
}

TEST_P(LiveInstrument, BusyCellKeepsEventsAndDefersTheReset) {
    AudioBuffer buffer(2, 64);
    synth->send(Event::note_on(0, 0, 60, 127));
    synth->render(buffer, 0, 64);
    EXPECT_FLOAT_EQ(buffer.channel(0)[63], 0.25f);

    // Holding the cell's lock from the test makes the following renders find it busy.
    unit->clap()->cell()->lock();
    synth->send(Event::note_on(5, 0, 62, 127));
    synth->send(Event::note_off(20, 0, 60));
    buffer.silence();
    synth->render(buffer, 0, 64);  // skipped: nothing added
    EXPECT_EQ(buffer.channel(0)[63], 0.0f);
    EXPECT_EQ(live().queued(), 2u);  // both wait
    unit->clap()->cell()->unlock();

    probe->clear();
    // This render is the first to find the cell free, so it delivers both waiting events.
    synth->render(buffer, 0, 64);
    // Both reach the plugin at the start of this block: one note ended, the other began.
    EXPECT_FLOAT_EQ(buffer.channel(0)[0], 0.25f);
    EXPECT_FLOAT_EQ(buffer.channel(0)[63], 0.25f);
    // The waiting events' own offsets, 5 and 20, are not kept.
    for (const auto& e : probe->events()) EXPECT_EQ(e.time, 0u);
    EXPECT_EQ(probe->events().size(), 2u);

    synth->send(Event::note_on(0, 1, 70, 127));
    // Leaves note 70 on channel 1 sounding, so the deferred reset has something to silence.
    synth->render(buffer, 0, 64);
    probe->clear();
    unit->clap()->cell()->lock();
    synth->all_notes_off();
    EXPECT_EQ(probe->calls(), "");  // not reset while busy ...
    EXPECT_TRUE(live().reset_pending());
    unit->clap()->cell()->unlock();
    buffer.silence();
    synth->render(buffer, 0, 64);
    EXPECT_EQ(probe->calls(), "reset");  // ... but before the next block
    // The reset ran before this block, so the held note adds nothing at frame 0.
    EXPECT_EQ(buffer.channel(0)[0], 0.0f);
}

TEST_P(LiveInstrument, RenderPathNeitherAllocatesNorLocks) {
    AudioBuffer buffer(2, 256);
    // Made before the probe exists, so whatever the first render does is not counted.
    synth->render(buffer, 0, 256);
    test::AudioPathProbe path;
    for (int block = 0; block < 20; ++block) {
        // Forty note-ons at frames 0, 5, ... 195 on keys 40 to 79. Together with the 40 note-offs
        // below they give 83 events per block, well under the queue's 512.
        for (int i = 0; i < 40; ++i) synth->send(Event::note_on(std::uint64_t(i * 5), 0, std::uint8_t(40 + i), 90));
        synth->send(Event::control_change(7, 0, 7, 100));
        synth->send(Event::pitch_bend(9, 0, 1000));
        synth->send(Event::channel_pressure(11, 0, 64));
        // The note-offs run from frame 200 down to 161, so they are sent out of frame order.
        for (int i = 0; i < 40; ++i) synth->send(Event::note_off(std::uint64_t(200 - i), 0, std::uint8_t(40 + i)));
        buffer.silence();
        synth->render(buffer, 0, 256);
    }
    // Inside the measured region too, so ending notes must also avoid allocating and locking.
    synth->all_notes_off();
    EXPECT_EQ(path.allocations(), 0u);
    EXPECT_EQ(path.locks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Dialects, LiveInstrument,
                         ::testing::Values("org.orvella.fixture.instrument", "org.orvella.fixture.instrument-midi"),
                         [](const auto& info) {
                             // Gives the two parameters the readable names Midi and Clap.
                             return std::string(info.param).find("midi") != std::string::npos ? "Midi" : "Clap";
                         });

// All notes off must end every sounding note, also on plugins whose reset leaves voices sounding
// (the sticky fixtures), in both note dialects.
struct AllNotesOff : LiveInstrument {};

TEST_P(AllNotesOff, SilencesHeldNotesAtTheNextBlock) {
    AudioBuffer buffer(2, 64);
    synth->send(Event::note_on(0, 0, 60, 127));
    synth->send(Event::note_on(3, 9, 127, 127));
    synth->send(Event::note_on(4, 2, 40, 127));
    synth->send(Event::note_off(8, 2, 40));  // ended normally: no second note-off for it
    synth->render(buffer, 0, 64);
    // Notes 60 on channel 0 and 127 on channel 9 are still held, 0.25 each; note 40 has already
    // ended.
    EXPECT_FLOAT_EQ(buffer.channel(1)[63], 0.5f);

    probe->clear();
    synth->all_notes_off();
    buffer.silence();
    synth->render(buffer, 0, 64);
    // Checks both channels at frame 0 to show the notes ended before the block began.
    for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ(buffer.channel(c)[0], 0.0f) << c;
    EXPECT_EQ(buffer.channel(0)[63], 0.0f);
    const auto events = probe->events();
    // Exactly one note-off for each of the two notes still held.
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        EXPECT_EQ(e.time, 0u);
        const bool midi = e.type == CLAP_EVENT_MIDI;
        // In the MIDI dialect the low four bits of the status byte carry the channel.
        const int channel = midi ? (e.midi[0] & 0x0F) : e.channel;
        const int key = midi ? e.midi[1] : e.key;
        // In the MIDI dialect the high four bits of the status byte must be the standard note-off
        // status.
        EXPECT_TRUE(midi ? (e.midi[0] & 0xF0) == 0x80 : e.type == CLAP_EVENT_NOTE_OFF);
        EXPECT_TRUE((channel == 0 && key == 60) || (channel == 9 && key == 127)) << channel << " " << key;
    }
    // The table of held notes is cleared along with the notes.
    EXPECT_FALSE(live().holds(0, 60));

    // Nothing is held any more: a second all-notes-off sends nothing.
    probe->clear();
    synth->all_notes_off();
    synth->render(buffer, 0, 64);
    EXPECT_TRUE(probe->events().empty());
}

TEST_P(AllNotesOff, CoversNotesWhoseNoteOffWaitedOnABusyCell) {
    AudioBuffer buffer(2, 64);
    synth->send(Event::note_on(0, 0, 60, 127));
    synth->render(buffer, 0, 64);

    unit->clap()->cell()->lock();
    synth->send(Event::note_off(10, 0, 60));
    synth->render(buffer, 0, 64);  // skipped: the note-off waits
    // Because the note-off never reached the plugin, the note must stay in the table so that all
    // notes off still ends it.
    synth->all_notes_off();        // drops the waiting note-off; the note is still held
    synth->render(buffer, 0, 64);  // skipped again
    unit->clap()->cell()->unlock();

    buffer.silence();
    // The first render with a free cell ends note 60 before the block, so frame 0 is already
    // silent.
    synth->render(buffer, 0, 64);
    EXPECT_EQ(buffer.channel(0)[0], 0.0f);
    EXPECT_EQ(buffer.channel(1)[63], 0.0f);
}

TEST_P(AllNotesOff, EndsNotesWithoutAllocatingOrLocking) {
    AudioBuffer buffer(2, 128);
    // One note on every key 0 to 127, spread round-robin over the 16 channels by key % 16.
    for (int key = 0; key < 128; ++key) synth->send(Event::note_on(0, std::uint8_t(key % 16), std::uint8_t(key), 90));
    synth->render(buffer, 0, 128);
    test::AudioPathProbe path;
    synth->all_notes_off();
    buffer.silence();
    synth->render(buffer, 0, 128);
    EXPECT_EQ(path.allocations(), 0u);
    EXPECT_EQ(path.locks(), 0u);
    EXPECT_NEAR(buffer.channel(0)[0], 0.0f, 1e-9);  // the fixture's running sum of 128 voices rounds
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AllNotesOff,
                         ::testing::Values("org.orvella.fixture.instrument", "org.orvella.fixture.instrument-midi",
                                           "org.orvella.fixture.instrument-sticky",
                                           "org.orvella.fixture.instrument-midi-sticky"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // Keeps the text after the last dot and drops its hyphens, so
                             // "org.orvella.fixture.instrument-midi-sticky" becomes
                             // "instrumentmidisticky".
                             name = name.substr(name.rfind('.') + 1);
                             std::erase(name, '-');
                             return name;
                         });

// Each row: what the plugin holds after two blocks, the first perhaps skipped, and silence after
// all notes off. The sticky synths keep their voices through a reset, so only the table of held
// notes can end them.
struct InstrumentBlocks : ::testing::TestWithParam<std::tuple<const char*, test::InstrumentBlockCase>> {};

TEST_P(InstrumentBlocks, RightNotesSoundAndAllNotesOffSilences) {
    const auto& [id, row] = GetParam();
    // Opened with the cases' block size, so a case's blocks always fit the unit's maximum.
    auto unit = FileUnit::open("clap", test::fixtures(), id, 48000.0, test::kCaseBlockFrames).take();
    auto synth = unit->instrument().take();
    test::FixtureProbe probe;
    AudioBuffer buffer(2, test::kCaseBlockFrames);
    // Gets the cell so the case can hold it busy for the first of its two blocks.
    test::play_case(*synth, *unit->clap()->cell(), buffer, row);
    // The notes the fixture says are still sounding must match the row.
    EXPECT_EQ(probe.sounding(), row.sounding);

    test::all_notes_off_block(*synth, buffer);
    // No voice may remain, not even on sticky fixtures whose reset keeps voices.
    EXPECT_EQ(probe.sounding(), std::vector<int>{});
    EXPECT_NEAR(buffer.channel(0)[test::kCaseBlockFrames - 1], 0.0f, 1e-9);  // the fixture's running sum rounds
}

INSTANTIATE_TEST_SUITE_P(Rows, InstrumentBlocks,
                         ::testing::Combine(::testing::Values("org.orvella.fixture.instrument-sticky",
                                                              "org.orvella.fixture.instrument-midi-sticky"),
                                            ::testing::ValuesIn(test::instrument_block_cases())),
                         [](const auto& info) {
                             // Prefixes the case name with Midi or Clap by dialect, so each row
                             // gets a distinct name for each fixture.
                             const std::string id = std::get<0>(info.param);
                             return (id.find("midi") != std::string::npos ? "Midi" : "Clap") +
                                    std::get<1>(info.param).name;
                         });

TEST(LiveInstrumentEvents, MessagesAsTheyReachAMidiPlugin) {
    auto unit = FileUnit::open("clap", test::fixtures(), "org.orvella.fixture.instrument-midi", 48000.0, 256).take();
    auto synth = unit->instrument().take();
    test::FixtureProbe probe;
    probe.clear();
    // Pitch bend -9000 sits below the 14-bit range around the centre 8192 and is clamped to 0,
    // giving both data bytes 0.
    synth->send(Event::pitch_bend(0, 2, -9000));
    // Pitch bend 9000 gives 8192 + 9000 = 17192, clamped to 16383, so both seven-bit halves are
    // 127.
    synth->send(Event::pitch_bend(1, 2, 9000));
    // Pitch bend 0 is the centre 8192: low byte 0 and high byte 64.
    synth->send(Event::pitch_bend(2, 2, 0));
    // Channel 18 keeps only its low bits and becomes channel 2; controller 200 and value 255 are
    // both clamped to 127.
    synth->send(Event::control_change(3, 18, 200, 255));  // channel bits above 15 ignored
    // Pressure 130 is clamped to 127.
    synth->send(Event::channel_pressure(4, 1, 130));
    synth->send(Event::note_on(5, 0, 60, 127));
    AudioBuffer buffer(2, 64);
    synth->render(buffer, 0, 64);
    std::vector<std::vector<int>> seen;
    for (const auto& e : probe.events()) seen.push_back({int(e.time), e.midi[0], e.midi[1], e.midi[2]});
    // The events arrive in sending order and each keeps its own frame offset, 0 to 5.
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{0, 0xE2, 0, 0},
                                                   {1, 0xE2, 127, 127},
                                                   {2, 0xE2, 0, 64},
                                                   {3, 0xB2, 127, 127},
                                                   {4, 0xD1, 127, 0},
                                                   {5, 0x90, 60, 127}}));
}

TEST(LiveInstrumentEvents, NoteVelocityReachesAClapPluginScaled) {
    auto unit = FileUnit::open("clap", test::fixtures(), "org.orvella.fixture.instrument", 48000.0, 256).take();
    auto synth = unit->instrument().take();
    test::FixtureProbe probe;
    probe.clear();
    synth->send(Event::note_on(0, 4, 60, 127));
    synth->send(Event::note_on(0, 4, 61, 1));
    AudioBuffer buffer(2, 64);
    synth->render(buffer, 0, 64);
    const auto events = probe.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, CLAP_EVENT_NOTE_ON);
    EXPECT_EQ(events[0].value, 1.0);
    EXPECT_EQ(events[0].channel, 4);
    // Velocity is divided by 127, so 127 becomes 1.0 and 1 becomes 1/127.
    EXPECT_DOUBLE_EQ(events[1].value, 1.0 / 127.0);
}

}  // namespace
}  // namespace orvella
