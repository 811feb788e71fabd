/*
 * Tests activate_hosted and the HostedPlugin and HostedProcessor pair it returns. This covers
 * reading port layouts, activation failures, and probing for latency, params and the note dialect.
 * It also covers clamping of block sizes, the bounded and time-sorted input event queue, and what
 * a failing start or process does to queued events. Output and input event lists are checked for
 * bounds. Each test loads the retained fixture entry and opens a cleared FixtureProbe; the helper
 * methods then create an instance, activate it and take its processor.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixture_support.h"
#include "orvella/clap_host/hosted.h"
#include "orvella/plugin_host/clap/retained_entry.h"

namespace orvella {
namespace {

using namespace clap;

struct Hosted : ::testing::Test {
    // The retained entry, so each SetUp gets the same loaded library back.
    EntryRef entry;
    // Created only after the entry is loaded, so the probe attaches to the resident fixture. If
    // SetUp fails first, it stays null, and deleting null in TearDown does nothing.
    test::FixtureProbe* probe = nullptr;
    void SetUp() override {
        auto loaded = retained_entry(test::fixtures());
        ASSERT_TRUE(loaded) << loaded.error();
        entry = loaded.value();
        probe = new test::FixtureProbe();
        // Empties the call log so calls() and events() show only this test's activity.
        probe->clear();
    }
    void TearDown() override { delete probe; }

    InstanceRef create(const char* id) {
        // Each instance gets its own fresh ClapRequests.
        auto created = instantiate(entry, id, std::make_shared<ClapRequests>());
        if (!created) {
            // The failure is recorded and nullptr is returned instead of aborting, since ASSERT
            // cannot be used in a function that returns a value.
            ADD_FAILURE() << created.error();
            return nullptr;
        }
        return created.take();
    }
    Outcome<std::pair<HostedPlugin, HostedProcessor>> activate(const char* id, std::size_t max_frames = 256,
                                                                std::uint32_t in = 2, std::uint32_t out = 2) {
        // Always at 48 kHz, with two input and two output channels unless told otherwise.
        return activate_hosted(create(id), std::make_shared<ClapRequests>(), in, out, 48000.0, max_frames);
    }
    HostedProcessor processor(const char* id, std::size_t max_frames = 256) {
        auto activated = activate(id, max_frames);
        // Throws rather than asserting, for the same reason as in create; gtest reports the
        // exception as a test failure.
        if (!activated) throw std::runtime_error(activated.error());
        return std::move(activated.take().second);
    }
};

TEST_F(Hosted, PortLayouts) {
    auto no_ports = create("org.orvella.fixture.no-ports");
    // With no ports declared, the layout falls back to the requested counts: one 2-channel input,
    // with main input and main output both at index 0.
    const PortLayout defaults = PortLayout::read(*no_ports, 2, 2).value();
    EXPECT_EQ(defaults.input_channels, std::vector<std::size_t>{2});
    EXPECT_EQ(defaults.main_input, 0u);
    EXPECT_EQ(defaults.main_output, 0u);
    // Asking for zero inputs leaves no main input, and its channel count reads 0.
    const PortLayout none = PortLayout::read(*no_ports, 0, 2).value();
    EXPECT_FALSE(none.main_input.has_value());
    EXPECT_EQ(none.main_input_channels(), 0u);

    const PortLayout silent = PortLayout::read(*create("org.orvella.fixture.no-audio"), 2, 2).value();
    // A plugin that declares no audio ports gets none, whatever counts are requested.
    EXPECT_TRUE(silent.input_channels.empty());
    EXPECT_FALSE(silent.main_output.has_value());

    const PortLayout unflagged = PortLayout::read(*create("org.orvella.fixture.unflagged"), 2, 2).value();
    // Two input ports of 2 and 0 channels; the first is chosen as main.
    EXPECT_EQ(unflagged.input_channels, (std::vector<std::size_t>{2, 0}));
    EXPECT_EQ(unflagged.main_input, 0u);
    EXPECT_EQ(unflagged.main_input_channels(), 2u);
}

TEST_F(Hosted, ActivationFailuresLeaveTheInstanceInactive) {
    auto refused = activate("org.orvella.fixture.activate-fails");
    ASSERT_FALSE(refused);
    // Activation failures read "the plugin refused to activate: <reason>".
    EXPECT_EQ(refused.error(), "the plugin refused to activate: Unable to activate");
    auto missing = activate("org.orvella.fixture.no-activate");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "the plugin refused to activate: Plugin's activate function is null");
    // Each failed activation ends with destroy; the no-activate fixture never logs activate at
    // all.
    EXPECT_EQ(probe->calls(), "create,init,activate,destroy,create,init,destroy");

    auto shared = create("org.orvella.fixture.gain");
    auto again = activate_hosted(shared, std::make_shared<ClapRequests>(), 2, 2, 48000.0, 64);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "the plugin refused to activate: Plugin was already activated");
    EXPECT_FALSE(shared->is_active());
}

TEST_F(Hosted, ProcessorReadsLatencyParamsAndNoteDialect) {
    // This fixture reports 64 frames of latency.
    EXPECT_EQ(processor("org.orvella.fixture.latency").latency(), 64u);
    EXPECT_TRUE(processor("org.orvella.fixture.gain").has_params());
    EXPECT_FALSE(processor("org.orvella.fixture.passthrough").has_params());
    EXPECT_FALSE(processor("org.orvella.fixture.instrument").midi_notes());  // speaks CLAP notes too
    EXPECT_TRUE(processor("org.orvella.fixture.instrument-midi").midi_notes());
}

TEST_F(Hosted, BlockSizesAndEmptyBlocks) {
    HostedProcessor p = processor("org.orvella.fixture.gain", 64);
    ASSERT_TRUE(p.push_param(0, 0.5));
    // An empty block returns no error, never calls the plugin's process and does not start
    // processing. The queued param is discarded, since the queue then reads zero.
    EXPECT_EQ(p.process_block(0), nullptr);
    EXPECT_EQ(p.queued_events(), 0u);
    EXPECT_EQ(probe->process_calls(), 0u);
    EXPECT_FALSE(p.started());

    // A 1000-frame block is clamped to the 64-frame maximum given at activation.
    EXPECT_EQ(p.process_block(1000), nullptr);
    EXPECT_EQ(probe->last_frames(), 64u);
    EXPECT_TRUE(p.started());

    HostedProcessor silent = processor("org.orvella.fixture.no-audio");
    EXPECT_EQ(silent.process_block(32), nullptr);
    // The fixture with no audio ports reports 0 frames for a 32-frame block.
    EXPECT_EQ(probe->last_frames(), 0u);
}

TEST_F(Hosted, RefusedEvents) {
    HostedProcessor p = processor("org.orvella.fixture.gain");
    // NaN, infinite values and CLAP_INVALID_ID are refused.
    EXPECT_FALSE(p.push_param(0, std::nan("")));
    EXPECT_FALSE(p.push_param(0, INFINITY));
    EXPECT_FALSE(p.push_param(CLAP_INVALID_ID, 0.5));
    for (std::size_t i = 0; i < HostedProcessor::kEventCapacity; ++i) ASSERT_TRUE(p.push_param(0, 0.5));
    EXPECT_FALSE(p.push_param(0, 0.5));  // the 1025th
    // Once the queue is full, note and MIDI pushes return nothing and are not queued, so the count
    // stays at capacity.
    p.push_note(0, 0, 60, true, 1.0);
    p.push_midi(0, 0x90);
    EXPECT_EQ(p.queued_events(), HostedProcessor::kEventCapacity);
    // A plugin without params refuses every param event.
    EXPECT_FALSE(processor("org.orvella.fixture.passthrough").push_param(0, 0.5));
}

TEST_F(Hosted, NoteForms) {
    HostedProcessor midi = processor("org.orvella.fixture.instrument-midi");
    // In the MIDI dialect, velocity 0.001 becomes 1, never 0, so a note-on cannot read as a
    // note-off. Key 200 is clamped to 127, velocity 1.0 becomes 127, and 7.0 is clamped to 127.
    // Channel 2 gives status 0x92 for on and 0x82 for off.
    midi.push_note(3, 2, 60, true, 0.001);
    midi.push_note(4, 2, 200, true, 1.0);
    midi.push_note(5, 2, 60, false, 0.7);
    midi.push_note(6, 2, 61, true, 7.0);
    ASSERT_EQ(midi.process_block(16), nullptr);
    auto events = probe->events();
    ASSERT_EQ(events.size(), 4u);
    const auto bytes = [](const FixtureEvent& e) { return std::vector<int>{e.midi[0], e.midi[1], e.midi[2]}; };
    EXPECT_EQ(bytes(events[0]), (std::vector<int>{0x92, 60, 1}));
    EXPECT_EQ(bytes(events[1]), (std::vector<int>{0x92, 127, 127}));
    EXPECT_EQ(bytes(events[2]), (std::vector<int>{0x82, 60, 0}));
    EXPECT_EQ(bytes(events[3]), (std::vector<int>{0x92, 61, 127}));
    // The first argument of push_note becomes the event's sample time.
    EXPECT_EQ(events[0].time, 3u);

    probe->clear();
    HostedProcessor clap_notes = processor("org.orvella.fixture.instrument");
    // In the CLAP-note dialect, channel, key and velocity pass through unchanged as note events.
    clap_notes.push_note(7, 1, 64, true, 0.5);
    clap_notes.push_note(9, 1, 64, false, 0.0);
    ASSERT_EQ(clap_notes.process_block(16), nullptr);
    events = probe->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, CLAP_EVENT_NOTE_ON);
    EXPECT_EQ(events[0].channel, 1);
    EXPECT_EQ(events[0].key, 64);
    EXPECT_EQ(events[0].value, 0.5);
    EXPECT_EQ(events[0].time, 7u);
    EXPECT_EQ(events[1].type, CLAP_EVENT_NOTE_OFF);
}

TEST_F(Hosted, EventsReachThePluginSortedByTime) {
    HostedProcessor p = processor("org.orvella.fixture.instrument-midi");
    // push_midi packs the status in the low byte, the key in the second byte and the velocity in
    // the third. The keys 1 to 4 here tag the push order.
    p.push_midi(50, 0x90 | (1 << 8) | (100 << 16));
    p.push_midi(10, 0x90 | (2 << 8) | (100 << 16));
    p.push_midi(30, 0x90 | (3 << 8) | (100 << 16));
    p.push_midi(10, 0x90 | (4 << 8) | (100 << 16));
    ASSERT_EQ(p.process_block(64), nullptr);
    std::vector<std::pair<std::uint32_t, int>> seen;
    for (const auto& e : probe->events()) seen.emplace_back(e.time, e.midi[1]);
    // Events are sorted by time, and the two at time 10 keep their push order, key 2 before key 4.
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, int>>{{10, 2}, {10, 4}, {30, 3}, {50, 1}}));
}

TEST_F(Hosted, FailingPluginsKeepOrDropTheirEvents) {
    HostedProcessor refuses = processor("org.orvella.fixture.start-fails");
    refuses.push_midi(0, 0xB0);
    // A refused start returns the message, and the next block tries start_processing again.
    EXPECT_STREQ(refuses.process_block(16), "the plugin refused to start processing: Could not start processing");
    refuses.push_midi(0, 0xB0);
    EXPECT_STREQ(refuses.process_block(16), "the plugin refused to start processing: Could not start processing");
    // Both MIDI events stay queued, because no block has run yet.
    EXPECT_EQ(refuses.queued_events(), 2u);  // kept for the block that finally runs
    EXPECT_FALSE(refuses.started());
    EXPECT_EQ(probe->calls(), "create,init,activate,start_processing,start_processing");

    HostedProcessor errs = processor("org.orvella.fixture.process-error");
    errs.push_midi(0, 0xB0);
    EXPECT_STREQ(errs.process_block(16), "the plugin failed while processing: Could not process");
    // A failed process still consumes the queued event.
    EXPECT_EQ(errs.queued_events(), 0u);

    HostedProcessor none = processor("org.orvella.fixture.no-process");
    // A plugin with no process function is reported as a processing failure.
    EXPECT_STREQ(none.process_block(16), "the plugin failed while processing: Plugin's process function is null");
}

TEST_F(Hosted, OutputEventsAreBoundedAndCopiedSafely) {
    HostedProcessor flood = processor("org.orvella.fixture.flood-output");
    // The flood fixture pushes more output events than the list holds, yet every block succeeds.
    for (int block = 0; block < 3; ++block) EXPECT_EQ(flood.process_block(32), nullptr);

    // Room for exactly two events.
    OutputEventList list(2);
    const clap_output_events view = list.view();
    clap_event_midi midi{};
    // The header claims a size of 1 MiB, but the stored copy's size is reset to the real size of
    // clap_event_midi.
    midi.header = {1u << 20, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};  // lies about its size
    EXPECT_TRUE(view.try_push(&view, &midi.header));
    EXPECT_EQ(list.at(0)->size, sizeof(clap_event_midi));
    // An event in unknown space 77 is stored as a bare header, and its size is reset to match.
    clap_event_header foreign{1u << 20, 0, 77, 3, 0};
    EXPECT_TRUE(view.try_push(&view, &foreign));
    EXPECT_EQ(list.at(1)->size, sizeof(clap_event_header));
    EXPECT_TRUE(view.try_push(&view, &midi.header));  // full: dropped, answered as usual
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.dropped(), 1u);
    clap_event_header runt{8, 0, 0, CLAP_EVENT_MIDI, 0};
    // A size of 8, smaller than a header, is refused with false, as is a null event.
    EXPECT_FALSE(view.try_push(&view, &runt));
    EXPECT_FALSE(view.try_push(&view, nullptr));
    // Reading past the stored events returns null.
    EXPECT_EQ(list.at(2), nullptr);

    InputEventList in(4);
    const clap_input_events in_view = in.view();
    EXPECT_EQ(in_view.get(&in_view, 0), nullptr);
    // An empty input list returns null for index 0 and for the largest index alike.
    EXPECT_EQ(in_view.get(&in_view, UINT32_MAX), nullptr);
}

}  // namespace
}  // namespace orvella
