// Describing whole bundles: which files count as bundles, CLAP bundles fully described on the
// fixture libraries, VST3 bundles listed from the fixture modules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Both fixture families name their read-back header "fixture_probe.h"; the VST3 one is taken
// by its own path first, so that the name left to the include path is the CLAP one.
#include "fixtures/vst3/fixture_probe.h"
#include "fixture_support.h"
#include "orvella/plugin_host/catalog.h"
#include "vst3_fixture.h"

namespace orvella {

void PrintTo(const FoundPlugin& p, std::ostream* os) {
    *os << "{" << p.format << ", " << p.path << ", " << p.plugin_id << ", " << p.name << ", " << p.vendor << ", "
        << (p.is_instrument ? "instrument" : "effect") << "}";
}

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string error_of(std::string_view path) {
    auto found = describe_bundle(path);
    return found ? std::string("(described)") : found.error();
}

TEST(BundleFormat, ComesFromTheLastComponentsExtensionInAnyCase) {
    struct Case {
        std::string_view path;
        std::optional<BundleFormat> format;
    };
    const Case cases[] = {
        {"/x/Foo.clap", BundleFormat::clap},
        {"/x/Foo.CLAP", BundleFormat::clap},
        {"/x/Foo.Clap/", BundleFormat::clap},
        {"/x/Foo.clap//./", BundleFormat::clap},
        {"Foo.vst3", BundleFormat::vst3},
        {"./x/Foo.VsT3", BundleFormat::vst3},
        {"/x/a.b.vst3", BundleFormat::vst3},
        {"/x/..clap", BundleFormat::clap},
        {"/x/Foo.vst", std::nullopt},
        {"/x/Foo.clap.zip", std::nullopt},
        {"/x/.clap", std::nullopt},
        {"/x/Foo.", std::nullopt},
        {"/x/Foo", std::nullopt},
        {"/x/Foo.clap/..", std::nullopt},
        {"/", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"/x/Foo.cl\xFF" "ap", std::nullopt},
        {"/x/Foo.cl\xC3\xA1p", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(bundle_format(c.path), c.format) << c.path;
}

TEST(DescribeBundle, RefusesWhatIsNotABundleAndQuotesThePathAsText) {
    EXPECT_EQ(error_of("/x/Foo.vst"), "/x/Foo.vst is not a plugin bundle this build can host");
    EXPECT_EQ(error_of("/x/.clap"), "/x/.clap is not a plugin bundle this build can host");
    EXPECT_EQ(error_of("/x/Foo."), "/x/Foo. is not a plugin bundle this build can host");
    EXPECT_EQ(error_of("/x/Foo"), "/x/Foo is not a plugin bundle this build can host");
    EXPECT_EQ(error_of("/x/\xFF.vst"), "/x/" + kReplacement + ".vst is not a plugin bundle this build can host");
    // The decoded text is what is loaded too, and what the loader's message names.
    EXPECT_EQ(error_of("/nowhere/\xFF.CLAP"),
              "could not load /nowhere/" + kReplacement + ".CLAP: No such file or directory (os error 2)");
    EXPECT_EQ(error_of("/nowhere/Missing.vst3"), "/nowhere/Missing.vst3 is not a bundle");
}

TEST(DescribeBundle, DescribesEveryClapPluginInFactoryOrder) {
    const std::string path = test::fixture_path("probe-set");
    test::FixtureProbe probe(path);
    probe.clear();
    auto found = describe_bundle(path);
    ASSERT_TRUE(found) << found.error();
    const std::vector<FoundPlugin> expected = {
        {"clap", path, "org.orvella.fixture.prints", "Fixture Prints", "Orvella Tests", false},
        // no name or vendor in its descriptor
        {"clap", path, "org.orvella.fixture.no-ports", "org.orvella.fixture.no-ports", "Unknown", false},
        // no "instrument" feature, but a main output and no input
        {"clap", path, "org.orvella.fixture.instrument-midi", "Fixture Midi Synth", "Orvella Tests", true},
        {"clap", path, "org.orvella.fixture.latency", "Fixture Latency", "Orvella Tests", false},
        {"clap", path, "org.orvella.fixture.instrument", "Fixture Synth", "Orvella Tests", true},
    };
    EXPECT_EQ(found.value(), expected);

    // Each plugin was created and destroyed again; only the one reporting latency was activated.
    EXPECT_EQ(probe.init_calls(), 1);
    const std::string plain = "create,init,destroy,";
    EXPECT_EQ(probe.calls() + ",", plain + plain + plain + "create,init,activate,deactivate,destroy," + plain);
}

TEST(DescribeBundle, ClapPathIsReportedAsGivenInAnyLetterCase) {
    const auto dir = std::filesystem::temp_directory_path() / ("orvella-catalog-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string link = (dir / "Probe Set.CLAP").string();
    std::filesystem::create_symlink(test::fixture_path("probe-set"), link);
    auto found = describe_bundle(link);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found.value().size(), 5u);
    for (const auto& plugin : found.value()) EXPECT_EQ(plugin.path, link);
}

TEST(DescribeBundle, ClapBundlesWithoutPluginsOrWithAFailingOne) {
    auto none = describe_bundle(test::fixture_path("no-plugins"));
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none.value().empty());

    // The second of three fails: the probe fails with its message and reports none of them.
    EXPECT_EQ(error_of(test::fixture_path("second-fails")),
              "could not instantiate org.orvella.fixture.init-fails: Could not instantiate");

    EXPECT_EQ(error_of(test::fixture_path("no-factory")), "bundle exposes no plugin factory");
    const std::string old = test::fixture_path("old-version");
    EXPECT_EQ(error_of(old),
              "could not load " + old + ": Incompatible CLAP version: plugin is v0.3.7, host is v1.2.2");
}

TEST(DescribeBundle, ListsTheAudioClassesOfAVst3BundleAndReleasesItsModule) {
    const std::string path = test::vst3_fixtures();
    test::Vst3Probe probe;
    const auto before = probe.counts();
    auto found = describe_bundle(path);
    ASSERT_TRUE(found) << found.error();
    // One record per audio class, in class-table order; the controller and other classes are left out.
    ASSERT_GE(found.value().size(), std::size_t(test::kHugeBus) + 1);
    for (std::size_t i = 0; i < found.value().size(); ++i) EXPECT_EQ(found.value()[i].plugin_id, test::vst3_fixture_cid(int(i)));
    EXPECT_EQ(found.value()[test::kGain],
              (FoundPlugin{"vst3", path, test::vst3_fixture_cid(test::kGain), "Fixture Gain", "Orvella Gain Works", false}));
    EXPECT_EQ(found.value()[test::kInstrument],
              (FoundPlugin{"vst3", path, test::vst3_fixture_cid(test::kInstrument), "Fixture Synth", "Orvella Tests", true}));
    // "Fx|Generator" is no instrument, whatever its ports are.
    EXPECT_FALSE(found.value()[test::kInstrumentUnflagged].is_instrument);

    const auto after = probe.counts();
    EXPECT_EQ(after.module_entries - before.module_entries, 1);
    EXPECT_EQ(after.module_exits - before.module_exits, 1);
    EXPECT_EQ(after.live_objects, before.live_objects);
}

TEST(DescribeBundle, Vst3BundlesWithoutAudioClassesOrThatDoNotLoad) {
    auto none = describe_bundle(test::vst3_fixture("no-audio-class"));
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none.value().empty());

    const std::string no_factory = test::vst3_fixture("no-factory");
    EXPECT_EQ(error_of(no_factory), no_factory + " is not a VST3 plugin (no GetPluginFactory)");
    const std::string refuses = test::vst3_fixture("entry-refuses");
    EXPECT_EQ(error_of(refuses), refuses + " refused to initialise");
}

}  // namespace
}  // namespace orvella
