// The VST3 unit on the fixture plugins: opening and its failures, the start-up and release
// orders, and the live insert and instrument behind the render cell.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio_path_probe.h"
#include "instrument_block_cases.h"
#include "orvella/plugin_host/file_unit.h"
#include "orvella/plugin_host/vst3/live_insert.h"
#include "orvella/plugin_host/vst3/live_instrument.h"
#include "vst3_fixture.h"

namespace orvella {
namespace {

using test::vst3_fixture_cid;
using test::vst3_fixtures;

// Whether the comma-separated log holds these entries in this order (others may come between).
bool in_order(const std::string& log, const std::vector<std::string>& entries) {
    std::size_t at = 0;
    for (const auto& entry : entries) {
        const auto found = log.find(entry, at);
        if (found == std::string::npos) return false;
        at = found + entry.size();
    }
    return true;
}

std::unique_ptr<FileUnit> open_fixture(int index, double rate = 48000, std::size_t block = 512) {
    auto unit = FileUnit::open("vst3", vst3_fixtures(), vst3_fixture_cid(index), rate, block);
    if (!unit) ADD_FAILURE() << unit.error();
    return unit ? unit.take() : nullptr;
}

AudioBuffer ramp(std::size_t channels, std::size_t frames) {
    AudioBuffer buffer(channels, frames);
    for (std::size_t c = 0; c < channels; ++c) {
        auto samples = buffer.channel_mut(c);
        for (std::size_t i = 0; i < frames; ++i) samples[i] = float(c + 1) * 0.001f * float(i);
    }
    return buffer;
}

class Vst3UnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        probe.clear();
        before = probe.counts();
    }
    // Nothing the tests opened is left: every plugin object is gone and the module was left.
    void expect_all_released() {
        const auto now = probe.counts();
        EXPECT_EQ(now.live_objects, 0);
        EXPECT_EQ(now.module_entries - before.module_entries, now.module_exits - before.module_exits);
    }
    test::Vst3Probe probe;
    Vst3FixtureCounts before{};
};

TEST_F(Vst3UnitTest, OpeningFailuresCarryTheirMessagesAndKeepNothing) {
    struct Case {
        std::string id;
        double rate;
        std::size_t block;
        std::string message;
    };
    const std::string path = vst3_fixtures();
    const Case cases[] = {
        {vst3_fixture_cid(test::kGain), 48000, 0, "the engine's rate or block size is not usable"},
        {vst3_fixture_cid(test::kGain), 0.0, 256, "the engine's rate or block size is not usable"},
        {vst3_fixture_cid(test::kGain), std::nan(""), 256, "the engine's rate or block size is not usable"},
        {vst3_fixture_cid(test::kGain), 48000, std::size_t(1) << 31, "the engine's rate or block size is not usable"},
        {"00", 48000, 256, path + " does not contain plugin 00"},
        {vst3_fixture_cid(test::kRefusesInit), 48000, 256, "Fixture Refuses Init would not initialise"},
        {vst3_fixture_cid(test::kNotProcessor), 48000, 256, "Fixture Not Processor is not an audio processor"},
        {vst3_fixture_cid(test::kSetupRefuses), 44100, 256, "Fixture Setup Refuses refused 44100 Hz"},
        {vst3_fixture_cid(test::kSetupRefuses), 0.5, 256, "Fixture Setup Refuses refused 0.5 Hz"},
        {vst3_fixture_cid(test::kActivateRefuses), 48000, 256, "Fixture Activate Refuses would not activate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto unit = FileUnit::open("vst3", path, c.id, c.rate, c.block);
        ASSERT_FALSE(unit);
        EXPECT_EQ(unit.error(), c.message);
        expect_all_released();
    }
    // The rate and block size are checked before the bundle is touched.
    EXPECT_EQ(probe.counts().module_entries - before.module_entries, 6);

    auto missing = FileUnit::open("vst3", "/nonexistent.vst3", "00", 48000, 256);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "/nonexistent.vst3 is not a bundle");

    // An activation refused after set-up is undone in the release order.
    probe.clear();
    ASSERT_FALSE(FileUnit::open("vst3", path, vst3_fixture_cid(test::kActivateRefuses), 48000, 256));
    EXPECT_TRUE(in_order(probe.calls(), {"setup", "active:1", "active:0", "term:e", "term:c"})) << probe.calls();
}

TEST_F(Vst3UnitTest, SeparateControllerStartsAndReleasesInOrder) {
    auto unit = open_fixture(test::kGain);
    ASSERT_TRUE(unit);
    const FileUnitInfo info = unit->info();
    EXPECT_EQ(info.name, "Fixture Gain");
    EXPECT_EQ(info.vendor, "Orvella Gain Works");
    EXPECT_EQ(info.inputs, 2u);
    EXPECT_EQ(info.outputs, 2u);
    EXPECT_FALSE(info.is_instrument);
    EXPECT_TRUE(unit->has_editor());
    EXPECT_TRUE(unit->vst3()->separate_controller());
    EXPECT_EQ(unit->vst3()->gui_edits()->ids(), std::vector<std::uint32_t>{0});
    EXPECT_TRUE(in_order(probe.calls(), {"init:c", "init:e", "handler:e", "connect:c", "connect:e",
                                         "component-state:e", "setup", "active:1", "processing:1"}))
        << probe.calls();
    probe.clear();
    unit.reset();
    EXPECT_TRUE(in_order(probe.calls(), {"processing:0", "active:0", "disconnect:c", "disconnect:e", "handler-null:e",
                                         "term:e", "free:e", "term:c", "free:c", "exit"}))
        << probe.calls();
    expect_all_released();
}

TEST_F(Vst3UnitTest, SingleObjectAndFailedControllerAndBusNegotiation) {
    {
        // One object for both parts: no connection, terminated once.
        auto unit = open_fixture(test::kSingle);
        ASSERT_TRUE(unit);
        EXPECT_FALSE(unit->vst3()->separate_controller());
        EXPECT_TRUE(unit->has_editor());
        unit.reset();
        const std::string log = probe.calls();
        EXPECT_EQ(log.find("connect"), std::string::npos) << log;
        EXPECT_EQ(log.find("term:c"), log.rfind("term:c")) << log;
    }
    {
        // A controller that will not initialise leaves the unit without one.
        auto unit = open_fixture(test::kControllerFails);
        ASSERT_TRUE(unit);
        EXPECT_FALSE(unit->has_editor());
        EXPECT_TRUE(unit->vst3()->gui_edits()->ids().empty());
    }
    {
        // Asked for stereo, the mono effect stays mono; its id may come in lower case.
        std::string id = vst3_fixture_cid(test::kMono);
        for (auto& ch : id) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        auto unit = FileUnit::open("vst3", vst3_fixtures(), id, 48000, 256);
        ASSERT_TRUE(unit) << unit.error();
        EXPECT_EQ(unit.value()->info().inputs, 1u);
        EXPECT_EQ(unit.value()->info().outputs, 1u);
        EXPECT_EQ(unit.value()->vst3()->plugin_id(), vst3_fixture_cid(test::kMono));
    }
    {
        // A 4-channel side input is asked for the arrangement of four speakers.
        probe.clear();
        auto unit = open_fixture(test::kAux);
        ASSERT_TRUE(unit);
        EXPECT_NE(probe.calls().find("aux:15"), std::string::npos) << probe.calls();
    }
    {
        // No audio input but an event input: an instrument whatever its categories say.
        auto unit = open_fixture(test::kInstrumentUnflagged);
        ASSERT_TRUE(unit);
        EXPECT_TRUE(unit->info().is_instrument);
        EXPECT_EQ(unit->info().inputs, 0u);
        EXPECT_NE(probe.calls().find("event-bus"), std::string::npos);
        EXPECT_EQ(unit->insert().error(), "it is an instrument; choose it as a MIDI track's instrument");
    }
    {
        // A plugin claiming a billion channels gets the 64 an arrangement can name.
        auto unit = open_fixture(test::kHugeBus, 48000, 64);
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->info().inputs, 64u);
        auto insert = unit->insert().take();
        AudioBuffer buffer = ramp(2, 64);
        insert->process(buffer, 0, 64);
    }
    {
        auto unit = open_fixture(test::kLatency);
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->latency(), 64u);
        EXPECT_EQ(unit->insert().value()->latency_frames(), 64u);
        EXPECT_EQ(unit->instrument().error(), "it is an effect, not an instrument");
    }
    expect_all_released();
}

TEST_F(Vst3UnitTest, InsertRunsThePluginInPlace) {
    auto unit = open_fixture(test::kGain, 48000, 256);
    ASSERT_TRUE(unit);
    auto made = unit->insert();
    ASSERT_TRUE(made) << made.error();
    auto& insert = *made.value();
    EXPECT_EQ(insert.name(), "Fixture Gain");

    AudioBuffer buffer = ramp(2, 256);
    const AudioBuffer input = buffer;
    insert.process(buffer, 0, 256);  // default gain: unity
    EXPECT_EQ(buffer.channel(1)[100], input.channel(1)[100]);

    EXPECT_TRUE(insert.set_parameter("+0", 2.0));  // clamped to 1: twice the input
    EXPECT_FALSE(insert.set_parameter("7", 0.5));   // not one of the plugin's parameters
    for (const char* key : {"-7", "7a", "4294967296", "", "+"}) EXPECT_FALSE(insert.set_parameter(key, 0.5)) << key;
    EXPECT_FALSE(insert.set_parameter("3", std::nan("")));

    // Blocks the insert must leave alone keep the buffer and the pending values.
    auto& live = static_cast<Vst3LiveInsert&>(insert);
    buffer = input;
    insert.process(buffer, 0, 0);
    insert.process(buffer, 0, 257);
    insert.process(buffer, 200, 100);  // past the active frames
    unit->vst3()->cell()->lock();
    insert.process(buffer, 0, 256);  // busy
    unit->vst3()->cell()->unlock();
    EXPECT_EQ(buffer.channel(0)[255], input.channel(0)[255]);
    EXPECT_EQ(live.pending_params(), 1u);

    probe.clear();
    insert.process(buffer, 0, 128);
    EXPECT_EQ(live.pending_params(), 0u);
    EXPECT_FLOAT_EQ(buffer.channel(1)[100], 2 * input.channel(1)[100]);
    EXPECT_EQ(buffer.channel(1)[200], input.channel(1)[200]);  // outside the block
    const auto events = probe.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].param_id, 0u);
    EXPECT_EQ(events[0].value, 1.0);

    // A mono buffer feeds both plugin inputs; the plugin's two outputs come back as one.
    AudioBuffer mono = ramp(1, 64);
    insert.process(mono, 0, 64);
    EXPECT_FLOAT_EQ(mono.channel(0)[10], 2 * 0.001f * 10);

    // After the unit is gone the insert does nothing.
    unit.reset();
    buffer = input;
    insert.process(buffer, 0, 256);
    EXPECT_EQ(buffer.channel(0)[100], input.channel(0)[100]);
}

TEST_F(Vst3UnitTest, MonoPluginAndFailingProcess) {
    {
        // A stereo buffer through a mono plugin: it gets channel 0, both channels get its output.
        auto unit = open_fixture(test::kMono, 48000, 64);
        ASSERT_TRUE(unit);
        auto insert = unit->insert().take();
        insert->set_parameter("0", 1.0);
        AudioBuffer buffer = ramp(2, 64);
        const AudioBuffer input = buffer;
        insert->process(buffer, 0, 64);
        EXPECT_FLOAT_EQ(buffer.channel(0)[10], 2 * input.channel(0)[10]);
        EXPECT_FLOAT_EQ(buffer.channel(1)[10], 2 * input.channel(0)[10]);
    }
    {
        auto unit = open_fixture(test::kProcessFalse, 48000, 64);
        ASSERT_TRUE(unit);
        auto insert = unit->insert().take();
        insert->set_parameter("0", 1.0);
        AudioBuffer buffer = ramp(2, 64);
        const AudioBuffer input = buffer;
        insert->process(buffer, 0, 64);
        EXPECT_EQ(buffer.channel(1)[10], input.channel(1)[10]);
    }
}

double energy(const AudioBuffer& buffer, std::size_t channel) {
    double sum = 0;
    for (float s : buffer.channel(channel)) sum += double(s) * s;
    return sum;
}

TEST_F(Vst3UnitTest, InstrumentPlaysNotesAndMapsControllers) {
    auto unit = open_fixture(test::kInstrument, 48000, 512);
    ASSERT_TRUE(unit);
    EXPECT_TRUE(unit->info().is_instrument);
    auto made = unit->instrument();
    ASSERT_TRUE(made) << made.error();
    auto& instrument = static_cast<Vst3LiveInstrument&>(*made.value());

    AudioBuffer buffer(2, 512);
    instrument.send(Event::note_on(700, 1, 69, 127));  // past the block: at its last frame
    instrument.send(Event::note_on(0, 2, 200, 64));    // key beyond MIDI: the highest key
    instrument.send(Event::control_change(5, 0, 7, 127));
    instrument.send(Event::control_change(5, 0, 8, 127));  // not mapped: nothing
    instrument.send(Event::pitch_bend(6, 0, -8192));
    instrument.send(Event::pitch_bend(7, 0, 0));
    instrument.send(Event::pitch_bend(8, 0, 8191));
    instrument.send(Event::channel_pressure(9, 0, 100));  // not mapped
    instrument.render(buffer, 0, 512);
    EXPECT_EQ(instrument.queued(), 0u);
    EXPECT_TRUE(instrument.held(1, 69));
    EXPECT_TRUE(instrument.held(2, 127));

    auto events = probe.events();
    std::vector<std::tuple<int, int, int, int>> notes;  // type, offset, channel, pitch
    std::vector<std::tuple<std::uint32_t, int, double>> params;
    for (const auto& e : events) {
        if (e.type == 0xFFFF) {
            params.emplace_back(e.param_id, e.offset, e.value);
        } else {
            notes.emplace_back(e.type, e.offset, e.channel, e.pitch);
        }
    }
    // In offset order, whatever order they were sent in.
    EXPECT_EQ(notes, (std::vector<std::tuple<int, int, int, int>>{{0, 0, 2, 127}, {0, 511, 1, 69}}));
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[0], std::make_tuple(1u, 5, 1.0));
    EXPECT_EQ(std::get<0>(params[1]), 2u);
    EXPECT_EQ(std::get<2>(params[1]), 0.0);
    EXPECT_NEAR(std::get<2>(params[2]), 0.50003, 1e-5);
    EXPECT_EQ(std::get<2>(params[3]), 1.0);

    // Value texts are trimmed and get their units after a blank; blanks alone are no text.
    vst3::IEditController& controller = *unit->vst3()->controller();
    EXPECT_EQ(value_text(controller, 0, "dB", 0.25), "0.50 dB");
    EXPECT_EQ(value_text(controller, 1, "", 0.5), "1.00");
    EXPECT_EQ(value_text(controller, 2, "%", 0.5), std::nullopt);

    // Held notes sound in the next block; all notes off ends them.
    buffer.silence();
    instrument.render(buffer, 0, 512);
    EXPECT_GT(energy(buffer, 0), 0.1);
    EXPECT_EQ(energy(buffer, 0), energy(buffer, 1));
    instrument.all_notes_off();
    EXPECT_EQ(instrument.queued(), 2u);
    EXPECT_FALSE(instrument.held(1, 69));
    buffer.silence();
    instrument.render(buffer, 0, 512);
    buffer.silence();
    instrument.render(buffer, 0, 512);
    EXPECT_EQ(energy(buffer, 0), 0.0);

    // A queue of 512 note-offs has no other event to give up for a 513th; a block of 0 frames
    // keeps them for the next one.
    for (int i = 0; i < 513; ++i) instrument.send(Event::note_off(0, 0, 1));
    EXPECT_EQ(instrument.queued(), 512u);
    instrument.render(buffer, 0, 0);
    EXPECT_EQ(instrument.queued(), 512u);
    instrument.render(buffer, 0, 512);
    EXPECT_EQ(instrument.queued(), 0u);
}

// The events of a block skipped because the main thread holds the cell, and the note-offs of all
// notes off, reach the plugin at the start of the next block that gets it.
TEST_F(Vst3UnitTest, NoteOffsMeetingABusyCellEndTheirNotesAtTheNextBlock) {
    auto unit = open_fixture(test::kInstrument, 48000, 256);
    ASSERT_TRUE(unit);
    auto made = unit->instrument();
    ASSERT_TRUE(made) << made.error();
    auto& instrument = static_cast<Vst3LiveInstrument&>(*made.value());
    Vst3Cell& cell = *unit->vst3()->cell();
    AudioBuffer buffer(2, 256);
    auto sounding = [&] {
        buffer.silence();
        instrument.render(buffer, 0, 256);
        return energy(buffer, 0) > 0.0;
    };

    instrument.send(Event::note_on(0, 0, 60, 127));
    EXPECT_TRUE(sounding());
    cell.lock();
    instrument.send(Event::note_on(3, 0, 64, 127));
    instrument.send(Event::note_off(40, 0, 60));
    EXPECT_FALSE(sounding());  // skipped: nothing added
    EXPECT_EQ(instrument.queued(), 2u);  // both wait
    cell.unlock();
    probe.clear();
    EXPECT_TRUE(sounding());
    auto events = probe.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::make_tuple(int(events[0].type), events[0].offset, int(events[0].pitch)), std::make_tuple(0, 0, 64));
    EXPECT_EQ(std::make_tuple(int(events[1].type), events[1].offset, int(events[1].pitch)), std::make_tuple(1, 0, 60));
    EXPECT_FALSE(instrument.held(0, 60));
    EXPECT_TRUE(instrument.held(0, 64));

    instrument.send(Event::note_on(0, 3, 70, 100));
    EXPECT_TRUE(sounding());
    cell.lock();
    instrument.all_notes_off();
    EXPECT_FALSE(sounding());
    EXPECT_FALSE(sounding());  // still waiting, through more than one skipped block
    cell.unlock();
    EXPECT_FALSE(sounding());
    EXPECT_FALSE(sounding());
}

// Each row: what the plugin holds after two blocks, the first perhaps skipped, and silence after
// all notes off, which only the table of held notes can bring about.
struct Vst3InstrumentBlocks : ::testing::TestWithParam<test::InstrumentBlockCase> {};

TEST_P(Vst3InstrumentBlocks, RightNotesSoundAndAllNotesOffSilences) {
    const auto& row = GetParam();
    test::Vst3Probe probe;
    auto unit = open_fixture(test::kInstrument, 48000, test::kCaseBlockFrames);
    ASSERT_TRUE(unit);
    auto synth = unit->instrument().take();
    Vst3Cell& cell = *unit->vst3()->cell();
    AudioBuffer buffer(2, test::kCaseBlockFrames);
    test::play_case(*synth, cell, buffer, row);
    EXPECT_EQ(probe.sounding(), row.sounding);

    test::all_notes_off_block(*synth, buffer);
    EXPECT_EQ(probe.sounding(), std::vector<int>{});
    EXPECT_EQ(energy(buffer, 0), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Rows, Vst3InstrumentBlocks, ::testing::ValuesIn(test::instrument_block_cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(Vst3UnitTest, RenderPathAllocatesNothingAndTakesNoLock) {
    auto effect = open_fixture(test::kGain, 48000, 256);
    auto synth = open_fixture(test::kInstrument, 48000, 256);
    ASSERT_TRUE(effect && synth);
    auto insert = effect->insert().take();
    auto instrument = synth->instrument().take();
    AudioBuffer buffer = ramp(2, 256);
    insert->process(buffer, 0, 256);  // the first blocks may settle the plugin
    instrument->render(buffer, 0, 256);

    test::AudioPathProbe path;
    for (int block = 0; block < 8; ++block) {
        insert->set_parameter("0", 0.1 * block);
        insert->process(buffer, 0, 256);
        for (int n = 0; n < 100; ++n) instrument->send(Event::note_on(std::uint64_t(n), 0, std::uint8_t(40 + n % 40), 90));
        instrument->send(Event::control_change(3, 0, 7, 100));
        instrument->render(buffer, 0, 256);
        instrument->all_notes_off();
    }
    EXPECT_EQ(path.allocations(), 0u);
    if (test::AudioPathProbe::counts_locks()) {
        EXPECT_EQ(path.locks(), 0u);
    }
}

// A plugin that keeps the host's objects past its release and drops them from a thread of its
// own: the objects live until then, and go when it lets them go.
TEST_F(Vst3UnitTest, HostObjectsOutliveTheUnitWhilePluginHoldsThem) {
    {
        auto unit = open_fixture(test::kKeepsHost, 48000, 64);
        ASSERT_TRUE(unit);
        auto insert = unit->insert().take();
        AudioBuffer buffer = ramp(2, 64);
        insert->process(buffer, 0, 64);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (probe.counts().late_releases - before.late_releases < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(probe.counts().late_releases - before.late_releases, 3);  // application, changes, handler
    expect_all_released();
}

}  // namespace
}  // namespace orvella
