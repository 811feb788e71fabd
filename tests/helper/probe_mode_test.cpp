// Probe mode as the host application runs it: one helper process per bundle, one JSON line on
// standard output, whatever the plugins print and however their loading ends.
// Both fixture families name their read-back header "fixture_probe.h"; the VST3 one is taken
// by its own path first, so that the name left to the include path is the CLAP one.
#include "fixtures/vst3/fixture_probe.h"
#include "fixture_support.h"
#include "helper_process.h"
#include "vst3_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::test {
namespace {

using nlohmann::json;

// The probe's single line, parsed; fails the test unless the helper printed exactly one line.
json probe_line(const HelperRun& run) {
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    return json::parse(run.out, nullptr, false);
}

// The text written exactly as the protocol writes lines: compact, members in ascending order.
std::string as_written(const json& value) { return value.dump() + "\n"; }

TEST(HelperProbe, FailuresArePrintedAsAnErrorLineWithStatusZero) {
    const std::string second_fails = fixture_path("second-fails");
    const std::string no_factory = vst3_fixture("no-factory");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/x/Foo.vst", "/x/Foo.vst is not a plugin bundle this build can host"},
        {"/nowhere/Missing.clap", "could not load /nowhere/Missing.clap: No such file or directory (os error 2)"},
        {second_fails, "could not instantiate org.orvella.fixture.init-fails: Could not instantiate"},
        {no_factory, no_factory + " is not a VST3 plugin (no GetPluginFactory)"},
    };
    for (const auto& [path, message] : cases) {
        const HelperRun run = run_helper({"probe", path});
        EXPECT_EQ(run.status, 0) << path;
        EXPECT_EQ(run.out, as_written({{"error", message}, {"ok", false}}));
        EXPECT_EQ(run.err, "") << path;
    }
}

TEST(HelperProbe, ABundleWithoutPluginsGivesAnEmptyList) {
    EXPECT_EQ(run_helper({"probe", fixture_path("no-plugins")}).out, "{\"ok\":true,\"plugins\":[]}\n");
    EXPECT_EQ(run_helper({"probe", vst3_fixture("no-audio-class")}).out, "{\"ok\":true,\"plugins\":[]}\n");
}

TEST(HelperProbe, WhatPluginsPrintWhileLoadingGoesToStandardErrorAndTheLineStaysIntact) {
    const std::string path = fixture_path("probe-set");
    const HelperRun run = run_helper({"probe", path, "ignored"});
    const json line = probe_line(run);
    EXPECT_EQ(run.out, as_written(line));
    EXPECT_EQ(run.out.rfind(R"({"ok":true,"plugins":[{"format":"clap","isInstrument":false,"name":"Fixture Prints",)"
                            R"("path":")" + path + R"(","pluginId":"org.orvella.fixture.prints","vendor":"Orvella Tests"},)",
                            0),
              0u)
        << run.out;
    ASSERT_EQ(line["plugins"].size(), 5u);
    EXPECT_EQ(line["plugins"][4]["isInstrument"], true);
    // Buffered, unbuffered, from the entry and from a plugin's init: all on standard error.
    EXPECT_NE(run.err.find("fixture entry talking on standard output\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("fixture entry writing to descriptor 1\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("fixture plugin talking on standard output\n"), std::string::npos) << run.err;
}

TEST(HelperProbe, ABundleThatCrashesWhileLoadingEndsOnlyTheProbe) {
    const HelperRun crashed = run_helper({"probe", fixture_path("crashes-loading")});
    ASSERT_TRUE(crashed.status);
    EXPECT_NE(*crashed.status, 0);  // 128 + SIGSEGV, or a sanitizer's own status after its report
    EXPECT_EQ(crashed.out, "");
    // The host goes on probing, and a helper it serves with is untouched by the crash.
    HelperProcess serving(HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}});
    ASSERT_TRUE(serving.request({{"op", "ping"}}));
    const HelperRun next = run_helper({"probe", fixture_path("no-plugins")});
    EXPECT_EQ(next.out, "{\"ok\":true,\"plugins\":[]}\n");
    ASSERT_TRUE(serving.request({{"op", "ping"}}));
}

// The CLAP libraries a probe loads stay loaded to the end, and one whose static destructors do not
// survive running at exit must not turn a written line into a failed probe.
TEST(HelperProbe, ALibraryThatCrashesInItsStaticDestructorsLeavesStatusZero) {
    HelperProcess probe(HelperOptions{{"probe", fixture_path("no-plugins")},
                                      {{"LD_PRELOAD", ORVELLA_STDOUT_NOISE_PRELOAD},
                                       {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                       {"ORVELLA_NOISE_CRASH_AT_EXIT", "1"}},
                                      {},
                                      {}});
    EXPECT_EQ(probe.wait_exit(), 0);
    ASSERT_TRUE(probe.wait_streams_closed());
    EXPECT_EQ(probe.output_lines(), std::vector<std::string>{"{\"ok\":true,\"plugins\":[]}"});
}

// Every ZAM bundle, CLAP and VST3, is probed to one well-formed line naming plugins that "open"
// then accepts with the same name, vendor and kind.
TEST(HelperProbe, EveryZamBundleListsPluginsThatOpenAccepts) {
    std::vector<std::string> bundles = zam_clap_files();
    for (const auto& bundle : zam_vst3_bundles()) bundles.push_back(bundle);
    if (bundles.empty()) GTEST_SKIP() << "zam-plugins is not installed; real plugins were not probed";
    EXPECT_EQ(bundles.size(), 34u);

    HelperProcess serving(HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}});
    for (const auto& path : bundles) {
        SCOPED_TRACE(path);
        const HelperRun run = run_helper({"probe", path});
        const json line = probe_line(run);
        ASSERT_EQ(line["ok"], true) << run.out;
        EXPECT_EQ(run.out, as_written(line));
        const std::string format = path.substr(path.size() - 4);
        ASSERT_EQ(line["plugins"].size(), 1u) << run.out;
        for (const json& plugin : line["plugins"]) {
            EXPECT_EQ(plugin["format"], format);
            EXPECT_EQ(plugin["path"], path);
            EXPECT_EQ(plugin["isInstrument"], false);
            if (format == "vst3") {
                EXPECT_EQ(plugin["pluginId"].get<std::string>().size(), 32u);
            }
            const auto opened = serving.request({{"op", "open"},
                                                 {"format", plugin["format"]},
                                                 {"path", plugin["path"]},
                                                 {"pluginId", plugin["pluginId"]}});
            ASSERT_TRUE(opened);
            ASSERT_EQ((*opened)["ok"], true) << opened->dump();
            EXPECT_EQ((*opened)["name"], plugin["name"]);
            EXPECT_EQ((*opened)["vendor"], plugin["vendor"]);
            EXPECT_EQ((*opened)["isInstrument"], plugin["isInstrument"]);
            const auto closed = serving.request({{"op", "close"}, {"instance", (*opened)["instance"]}});
            ASSERT_TRUE(closed);
            EXPECT_EQ((*closed)["ok"], true);
        }
    }
}

}  // namespace
}  // namespace orvella::test
