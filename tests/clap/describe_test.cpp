/*
 * Checks what describe reports for plugins in the test fixture bundle: identity, features, ports,
 * parameters, latency, and the error text when something fails. The Describe fixture loads a
 * retained entry in SetUp before each test. Its described() helper turns a failed description into
 * a test failure and returns an empty PluginInfo. FixtureProbe records the calls the fixture
 * plugins receive, and each test clears it first, so its call list shows which instance lifecycle
 * describe drove.
 */
#include <gtest/gtest.h>

#include "fixture_support.h"
#include "orvella/clap_host/describe.h"
#include "orvella/plugin_host/clap/retained_entry.h"

namespace orvella {
namespace {

// The ASSERT in SetUp stops the test before any check runs on an unloaded entry.
struct Describe : ::testing::Test {
    EntryRef entry;
    void SetUp() override {
        auto loaded = retained_entry(test::fixtures());
        ASSERT_TRUE(loaded) << loaded.error();
        entry = loaded.value();
    }
    // On failure this records the error and returns an empty PluginInfo, so the following
    // expectations fail instead of reading an error result.
    PluginInfo described(const std::string& id) {
        auto info = describe(entry, id, test::fixtures());
        if (!info) ADD_FAILURE() << info.error();
        return info ? info.value() : PluginInfo{};
    }
};

// Flattens parameter keys in order, for comparison as one list.
std::vector<std::string> keys(const std::vector<ParamInfo>& params) {
    std::vector<std::string> list;
    for (const auto& p : params) list.push_back(p.key);
    return list;
}

TEST_F(Describe, EffectWithParameters) {
    test::FixtureProbe probe;
    probe.clear();
    const PluginInfo info = described("org.orvella.fixture.gain");
    // The uid joins "clap:", the bundle path and the plugin id, separated by colons.
    EXPECT_EQ(info.uid, "clap:" + test::fixtures() + ":org.orvella.fixture.gain");
    EXPECT_EQ(info.format, "clap");
    EXPECT_EQ(info.path, test::fixtures());
    EXPECT_EQ(info.name, "Fixture Gain");
    EXPECT_EQ(info.vendor, "Orvella Tests");
    EXPECT_EQ(info.version, "1.0.0");
    EXPECT_EQ(info.features, (std::vector<std::string>{"audio-effect", "stereo"}));
    ASSERT_EQ(info.input_ports.size(), 1u);
    EXPECT_EQ(info.input_ports[0].name, "In 0");
    EXPECT_EQ(info.input_ports[0].channels, 2u);
    EXPECT_TRUE(info.input_ports[0].is_main);
    EXPECT_EQ(info.main_input_channels, 2u);
    EXPECT_EQ(info.main_output_channels, 2u);
    EXPECT_FALSE(info.is_instrument);
    EXPECT_EQ(info.latency, 0u);
    // Without a latency extension the probe instance is never activated; it is always destroyed.
    EXPECT_EQ(probe.calls(), "create,init,destroy");

    // The hidden parameter (id 2) is left out.
    ASSERT_EQ(keys(info.params), (std::vector<std::string>{"0", "1", "3", "4", "4000000000"}));
    const ParamInfo& gain = info.params[0];
    EXPECT_EQ(gain.name, "Gain");
    EXPECT_EQ(gain.module, "Main");
    EXPECT_EQ(gain.default_text, "1.00 x");  // trimmed
    EXPECT_EQ(gain.min_text, "0.00 x");
    EXPECT_EQ(gain.max_text, "2.00 x");
    EXPECT_EQ(gain.min, 0.0);
    EXPECT_EQ(gain.max, 2.0);
    EXPECT_EQ(gain.default_value, 1.0);
    EXPECT_FALSE(gain.stepped);
    EXPECT_TRUE(gain.value_labels.empty());

    const ParamInfo& mode = info.params[1];
    EXPECT_TRUE(mode.stepped);
    EXPECT_EQ(mode.module, "Main/Mode");
    EXPECT_EQ(mode.value_labels, (std::vector<std::string>{"Off", "Low", "Mid", "High"}));
    EXPECT_TRUE(info.params[2].value_labels.empty());  // 0..30: too many steps
    EXPECT_TRUE(info.params[3].value_labels.empty());  // one label is only blanks: none at all
    EXPECT_FALSE(info.params[4].default_text.has_value());  // no text for that id
}

TEST_F(Describe, PortFallbacksAndInstrumentRule) {
    // Fallbacks: a missing name becomes the plugin id, a missing vendor becomes "Unknown", and a
    // plugin without port information gets one stereo "Main" port on each side.
    const PluginInfo plain = described("org.orvella.fixture.no-ports");
    EXPECT_EQ(plain.name, "org.orvella.fixture.no-ports");
    EXPECT_EQ(plain.vendor, "Unknown");
    EXPECT_EQ(plain.version, "1.0.0");
    EXPECT_TRUE(plain.features.empty());
    ASSERT_EQ(plain.input_ports.size(), 1u);
    EXPECT_EQ(plain.input_ports[0].name, "Main");
    EXPECT_EQ(plain.output_ports[0].channels, 2u);
    EXPECT_EQ(plain.main_input_channels, 2u);
    EXPECT_EQ(plain.main_output_channels, 2u);
    EXPECT_FALSE(plain.is_instrument);
    EXPECT_TRUE(plain.params.empty());

    const PluginInfo silent = described("org.orvella.fixture.no-audio");
    EXPECT_EQ(silent.vendor, "Unknown");  // empty vendor text
    EXPECT_TRUE(silent.input_ports.empty());
    EXPECT_TRUE(silent.output_ports.empty());
    EXPECT_FALSE(silent.is_instrument);

    const PluginInfo unflagged = described("org.orvella.fixture.unflagged");
    ASSERT_EQ(unflagged.input_ports.size(), 2u);
    EXPECT_TRUE(unflagged.input_ports[0].is_main);  // none flagged: the first becomes main
    // An unnamed port is named after its index.
    EXPECT_EQ(unflagged.input_ports[1].name, "Port 1");
    EXPECT_EQ(unflagged.input_ports[1].channels, 0u);
    EXPECT_FALSE(unflagged.input_ports[1].is_main);
    EXPECT_EQ(unflagged.main_input_channels, 2u);

    const PluginInfo synth = described("org.orvella.fixture.instrument");
    EXPECT_TRUE(synth.is_instrument);
    EXPECT_EQ(synth.main_input_channels, 0u);
    const PluginInfo midi_synth = described("org.orvella.fixture.instrument-midi");
    EXPECT_TRUE(midi_synth.features.empty());
    // Counts as an instrument even without features, because it has no inputs and a main output.
    EXPECT_TRUE(midi_synth.is_instrument);  // no inputs and a main output
}

TEST_F(Describe, LatencyIsProbedOnAnActivatedInstance) {
    test::FixtureProbe probe;
    probe.clear();
    // Latency is read only from an activated instance. When activation fails, describe still
    // succeeds and reports 0.
    EXPECT_EQ(described("org.orvella.fixture.latency").latency, 64u);
    EXPECT_EQ(probe.calls(), "create,init,activate,deactivate,destroy");
    EXPECT_EQ(described("org.orvella.fixture.activate-fails").latency, 0u);
}

TEST_F(Describe, FailuresCarryTheirMessages) {
    // The plugin id lookup is case-sensitive.
    auto missing = describe(entry, "org.orvella.fixture.GAIN", test::fixtures());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "bundle does not contain plugin id org.orvella.fixture.GAIN");

    auto refused = describe(entry, "org.orvella.fixture.init-fails", test::fixtures());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "could not instantiate org.orvella.fixture.init-fails: Could not instantiate");

    auto no_factory = retained_entry(test::fixture_path("no-factory"));
    ASSERT_TRUE(no_factory) << no_factory.error();
    auto none = describe(no_factory.value(), "org.orvella.fixture.gain", "x");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "bundle exposes no plugin factory");
}

}  // namespace
}  // namespace orvella
