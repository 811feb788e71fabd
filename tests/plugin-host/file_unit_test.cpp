/*
 * Tests FileUnit, which opens one plugin from a bundle file at a sample rate and maximum block
 * size. A unit reports its description, its latency and whether it has an editor, and it wraps
 * itself either as an insert or as an instrument depending on its kind. FixtureProbe records the
 * calls the CLAP fixtures receive as a comma-separated list. The failure tests compare that list,
 * and the teardown tests check that releasing a unit closes the editor, stops, deactivates and
 * destroys in that order, and that an insert outliving its unit no longer reaches the plugin.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixture_support.h"
#include "orvella/platform/window_api.h"
#include "orvella/plugin_host/file_unit.h"

namespace orvella {
namespace {

using namespace clap;

// Throwing turns a failed open into a test failure that carries open's message, so test bodies can
// use the unit directly.
std::unique_ptr<FileUnit> open_fixture(const std::string& id, std::size_t max_block = 256) {
    auto unit = FileUnit::open("clap", test::fixtures(), id, 48000.0, max_block);
    if (!unit) throw std::runtime_error(unit.error());
    return unit.take();
}

TEST(FileUnit, OpeningFailuresCarryTheirMessages) {
    struct Case {
        std::string format, id;
        double rate;
        std::size_t block;
        std::string message;
    };
    const std::string gain = "org.orvella.fixture.gain";
    // The format is case-sensitive ("CLAP" is refused), and an empty format leaves the message
    // starting with a space. With a wrong id and block size 0, the id message wins, so the plugin
    // id is looked up before the block size is checked. The id match is also case-sensitive
    // ("Gain" versus "gain").
    const Case cases[] = {
        {"CLAP", gain, 48000, 256, "CLAP plugins are not hosted here"},
        {"", gain, 48000, 256, " plugins are not hosted here"},
        {"vst", gain, 48000, 256, "vst plugins are not hosted here"},
        {"vst3", gain, 48000, 256, test::fixtures() + " is not a bundle"},  // a CLAP file is no VST3 bundle
        {"clap", gain, 48000, 0, "max block size must be greater than zero"},
        {"clap", "org.orvella.fixture.Gain", 48000, 0, "bundle does not contain plugin id org.orvella.fixture.Gain"},
        {"clap", gain, 0.0, 256, "sample rate 0 is not usable"},
        {"clap", gain, -0.5, 256, "sample rate -0.5 is not usable"},
        {"clap", gain, std::nan(""), 256, "sample rate NaN is not usable"},
        {"clap", gain, INFINITY, 256, "sample rate inf is not usable"},
        {"clap", "org.orvella.fixture.activate-fails", 48000, 256, "the plugin refused to activate: Unable to activate"},
        {"clap", "org.orvella.fixture.no-activate", 48000, 256,
         "the plugin refused to activate: Plugin's activate function is null"},
        {"clap", "org.orvella.fixture.init-fails", 48000, 256,
         "could not instantiate org.orvella.fixture.init-fails: Could not instantiate"},
    };
    for (const auto& c : cases) {
        auto unit = FileUnit::open(c.format, test::fixtures(), c.id, c.rate, c.block);
        ASSERT_FALSE(unit) << c.format << " " << c.id;
        EXPECT_EQ(unit.error(), c.message);
    }
    // rfind(prefix, 0) == 0 checks only the start of the message, because the operating system's
    // error text follows it.
    auto missing = FileUnit::open("clap", "/nonexistent/x.clap", gain, 48000, 256);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("could not load /nonexistent/x.clap: ", 0), 0u);
}

TEST(FileUnit, FailedActivationLeavesNothingBehind) {
    test::FixtureProbe probe;  // loaded by the helper below
    probe.clear();
    // The fixture's activate fails, so each instance goes from activate straight to destroy with
    // no deactivate, and nothing stays alive.
    auto unit = FileUnit::open("clap", test::fixtures(), "org.orvella.fixture.activate-fails", 48000, 256);
    ASSERT_FALSE(unit);
    // Description (probe activation fails: latency 0), then the unit's own instance.
    EXPECT_EQ(probe.calls(), "create,init,activate,destroy,create,init,activate,destroy");
}

TEST(FileUnit, DescribesAndWrapsByKind) {
    auto effect = open_fixture("org.orvella.fixture.gain");
    const FileUnitInfo info = effect->info();
    EXPECT_EQ(info.name, "Fixture Gain");
    EXPECT_EQ(info.vendor, "Orvella Tests");
    EXPECT_EQ(info.inputs, 2u);
    EXPECT_EQ(info.outputs, 2u);
    EXPECT_FALSE(info.is_instrument);
    EXPECT_TRUE(effect->has_editor());
    // Asking for the wrong wrapper fails with a message, and the unit stays usable for the right
    // one.
    auto wrong = effect->instrument();
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "it is an effect, not an instrument");
    auto insert = effect->insert();
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert.value()->name(), "Fixture Gain");

    auto synth = open_fixture("org.orvella.fixture.instrument");
    EXPECT_TRUE(synth->info().is_instrument);
    EXPECT_EQ(synth->info().inputs, 0u);
    EXPECT_FALSE(synth->has_editor());
    auto not_insert = synth->insert();
    ASSERT_FALSE(not_insert);
    EXPECT_EQ(not_insert.error(), "it is an instrument; choose it as a MIDI track's instrument");
    ASSERT_TRUE(synth->instrument());

    // The 64 frames reported by the fixture show up both on the unit and on the insert made from
    // it.
    auto late = open_fixture("org.orvella.fixture.latency");
    EXPECT_EQ(late->latency(), 64u);
    EXPECT_EQ(late->insert().value()->latency_frames(), 64u);
}

TEST(FileUnit, ReleaseClosesTheEditorThenStopsDeactivatesAndDestroys) {
    test::FixtureProbe probe;
    auto unit = open_fixture("org.orvella.fixture.gain");
    auto insert = unit->insert().take();
    AudioBuffer buffer(2, 64);
    // The first process call starts processing, so teardown has processing to stop before it
    // deactivates.
    insert->process(buffer, 0, 64);  // starts processing

    // What the editor window does when it opens the plugin's editor.
    ClapUnit* clap = unit->clap();
    // Creating the GUI through the extension and setting gui_created by hand stands for what the
    // editor window does. close_editor then has an editor to hide and destroy.
    const auto* gui = clap->plugin().instance->ext<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_TRUE(gui->create(clap->plugin().instance->plugin(), platform::kClapWindowApi, false));
    clap->plugin().gui_created = true;

    probe.clear();
    unit->close_editor();
    unit->close_editor();  // already closed: nothing
    // Hide comes before destroy, and the second close_editor adds no calls.
    EXPECT_EQ(probe.calls(), "gui_hide,gui_destroy");
    probe.clear();
    // Destroying the unit while the insert still exists shows the order stop_processing,
    // deactivate, destroy.
    unit.reset();
    EXPECT_EQ(probe.calls(), "stop_processing,deactivate,destroy");

    // An insert that outlives its unit calls no plugin code and leaves audio alone.
    buffer.channel_mut(0)[0] = 0.5f;
    // Both calls return without touching the buffer, and the unchanged probe list shows that no
    // plugin function ran.
    insert->process(buffer, 0, 64);
    insert->reset();
    EXPECT_EQ(buffer.channel(0)[0], 0.5f);
    EXPECT_EQ(probe.calls(), "stop_processing,deactivate,destroy");
}

}  // namespace
}  // namespace orvella
