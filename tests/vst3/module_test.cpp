// VST3 module loading on real bundles (Debian's zam-plugins) and on fixture modules that break
// in one way each.

#include <gtest/gtest.h>

#include "orvella/plugin_host/vst3/module.h"
#include "vst3_fixture.h"

namespace orvella {
namespace {

using test::vst3_fixture;

// Every installed zam bundle must load and expose one effect class. A second load while the first
// is held returns the same module, and the module is freed once no one holds it.
TEST(Vst3Module, EveryZamBundleLoadsListsItsClassAndIsReleased) {
    const auto bundles = test::zam_vst3_bundles();
    if (bundles.empty()) GTEST_SKIP() << "zam-plugins is not installed; real VST3 plugins were not tried";
    // Exactly 17 bundles are expected.
    EXPECT_EQ(bundles.size(), 17u);
    for (const auto& path : bundles) {
        SCOPED_TRACE(path);
        // A weak pointer observes the module without keeping it, so expiring after the block shows
        // that no cache held a strong reference.
        std::weak_ptr<Vst3Module> gone;
        {
            auto module = Vst3Module::load(path);
            ASSERT_TRUE(module) << module.error();
            gone = module.value();
            const auto classes = module.value()->classes();
            ASSERT_EQ(classes.size(), 1u);
            const Vst3Class& c = classes[0];
            EXPECT_EQ(c.cid.size(), 32u);
            // cid is the hex form of the 16 raw bytes, which is why it is 32 characters long.
            EXPECT_EQ(c.cid, cid_to_hex(reinterpret_cast<const char*>(c.raw_cid.data())));
            EXPECT_EQ(c.name.substr(0, 2), "Za") << c.name;
            EXPECT_FALSE(c.vendor.empty());
            EXPECT_NE(c.sub_categories.find("Fx"), std::string::npos) << c.sub_categories;
            EXPECT_FALSE(Vst3Class::is_instrument(c.sub_categories));

            // A second load while the first is held is the same module.
            auto again = Vst3Module::load(path);
            ASSERT_TRUE(again) << again.error();
            EXPECT_EQ(again.value().get(), module.value().get());
        }
        EXPECT_TRUE(gone.expired());
    }
}

TEST(Vst3Module, FixtureListsOnlyItsAudioClassesWithVendorsAndCategories) {
    test::Vst3Probe probe;
    auto module = Vst3Module::load(vst3_fixture("fixture-plugins"));
    ASSERT_TRUE(module) << module.error();
    const auto classes = module.value()->classes();
    // Only the audio classes are counted, not every class in the factory.
    ASSERT_EQ(classes.size(), std::size_t(test::kFixtureClassCount));  // the controller classes and the service class are left out
    EXPECT_EQ(classes[0].cid, test::vst3_fixture_cid(test::kGain));
    EXPECT_EQ(classes[0].cid.substr(0, 2), "0A");
    EXPECT_EQ(classes[0].name, "Fixture Gain");
    EXPECT_EQ(classes[0].vendor, "Orvella Gain Works");
    // The second class has an empty vendor of its own, so it takes the factory's vendor.
    EXPECT_EQ(classes[1].vendor, "Orvella Tests");  // empty class vendor: the factory's
    EXPECT_EQ(classes[0].version, "1.0.0");
    EXPECT_EQ(classes[test::kInstrument].sub_categories, "Instrument|Synth");
    EXPECT_TRUE(Vst3Class::is_instrument(classes[test::kInstrument].sub_categories));
}

// The probe's counters show that one load enters the module once and that ModuleExit runs once,
// after the factory has been released.
TEST(Vst3Module, ReleaseRunsModuleExitOnceAfterTheFactoryGoes) {
    test::Vst3Probe probe;
    const auto before = probe.counts();
    {
        auto first = Vst3Module::load(vst3_fixture("fixture-plugins"));
        ASSERT_TRUE(first) << first.error();
        auto second = Vst3Module::load(vst3_fixture("fixture-plugins"));
        ASSERT_TRUE(second);
        // The second load reuses the held module, so ModuleEntry was called only once.
        EXPECT_EQ(probe.counts().module_entries, before.module_entries + 1);  // reused, entered once
        // The only live object is the factory the module holds.
        EXPECT_EQ(probe.counts().live_objects, before.live_objects + 1);     // the factory
    }
    const auto after = probe.counts();
    EXPECT_EQ(after.module_exits, before.module_exits + 1);
    EXPECT_EQ(after.live_objects, before.live_objects);

    // Loaded again after the release: entered again.
    auto again = Vst3Module::load(vst3_fixture("fixture-plugins"));
    ASSERT_TRUE(again);
    EXPECT_EQ(probe.counts().module_entries, before.module_entries + 2);
}

// Each failure returns its own message, and the table records how many ModuleEntry and ModuleExit
// calls each failure makes.
TEST(Vst3Module, EveryLoadingFailureHasItsMessageAndKeepsNothing) {
    struct Case {
        std::string path;
        std::string message;
        int entries;  // ModuleEntry calls the failure makes
        int exits;    // ModuleExit calls it makes
    };
    const std::string missing = vst3_fixture("missing");
    const std::string file = test::vst3_fixture_library("fixture-plugins");
    const Case cases[] = {
        {"", " is not a usable path", 0, 0},
        {missing, missing + " is not a bundle", 0, 0},
        {file, file + " is not a bundle", 0, 0},
        {std::string(ORVELLA_VST3_FIXTURE_DIR), "could not load the code in " + std::string(ORVELLA_VST3_FIXTURE_DIR), 0, 0},
        {vst3_fixture("no-factory"), vst3_fixture("no-factory") + " is not a VST3 plugin (no GetPluginFactory)", 0, 0},
        {vst3_fixture("entry-refuses"), vst3_fixture("entry-refuses") + " refused to initialise", 1, 0},
        {vst3_fixture("null-factory"), vst3_fixture("null-factory") + " returned no plugin factory", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = Vst3Module::load(c.path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
    // No failed module kept its library open: each fixture library is unloaded again, and the
    // counts of the ones that ran their entry say whether ModuleExit followed.
    for (const char* name : {"no-factory", "entry-refuses", "null-factory"}) {
        SCOPED_TRACE(name);
        // With RTLD_NOLOAD, dlopen returns nullptr unless the library is already loaded, so this
        // checks that the failed load unloaded it.
        EXPECT_EQ(dlopen(test::vst3_fixture_library(name).c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
    }
    for (const auto& c : cases) {
        if (c.entries == 0) continue;
        // Takes the last path component without its final five characters, which gives the fixture
        // names the probe expects.
        const auto name = c.path.substr(c.path.rfind('/') + 1, c.path.size() - c.path.rfind('/') - 6);
        test::Vst3Probe probe(name);  // loads the library afresh, so the counts start from 0
        const auto r = Vst3Module::load(c.path);
        ASSERT_FALSE(r);
        EXPECT_EQ(probe.counts().module_entries, c.entries) << name;
        EXPECT_EQ(probe.counts().module_exits, c.exits) << name;
        EXPECT_EQ(probe.counts().live_objects, 0) << name;
    }
}

// Covers a module without an entry function, one with no audio classes, and one with only a basic
// factory whose info call fails.
TEST(Vst3Module, ModulesWithoutEntryOrSecondFactoryOrAudioClasses) {
    {
        test::Vst3Probe probe("no-entry");
        auto module = Vst3Module::load(vst3_fixture("no-entry"));
        ASSERT_TRUE(module) << module.error();
        EXPECT_EQ(module.value()->classes().size(), std::size_t(test::kFixtureClassCount));
        // Assigning a failure drops the module, and with no entry having run, no exit may be
        // called.
        module = Failure{"dropped"};
        EXPECT_EQ(probe.counts().live_objects, 0);
        EXPECT_EQ(probe.calls().find("exit"), std::string::npos);
    }
    {
        auto module = Vst3Module::load(vst3_fixture("no-audio-class"));
        ASSERT_TRUE(module) << module.error();
        // The module still loads when its factory has no audio classes; it simply lists none.
        EXPECT_TRUE(module.value()->classes().empty());
    }
    {
        // No IPluginFactory2 and a failing factory info: one class, no vendor, version or categories.
        auto module = Vst3Module::load(vst3_fixture("plain-factory"));
        ASSERT_TRUE(module) << module.error();
        const auto classes = module.value()->classes();
        ASSERT_EQ(classes.size(), 1u);
        EXPECT_EQ(classes[0].cid, test::vst3_fixture_cid(test::kGain));
        EXPECT_EQ(classes[0].name, "Fixture Gain");
        EXPECT_EQ(classes[0].vendor, "");
        EXPECT_EQ(classes[0].version, "");
        EXPECT_EQ(classes[0].sub_categories, "");
    }
}

}  // namespace
}  // namespace orvella
