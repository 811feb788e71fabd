// Parameter values reach a CLAP plugin only as it declared them, both from "set-param" and from a
// channel's parameter events, in real helper processes: the Debian zam-plugins that crash the
// helper on a value beyond a parameter's range or print an assertion on an id they never listed,
// and the trusting fixture, which aborts on anything it did not declare.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "channel_blocks.h"
#include "helper_process.h"
#include "helper_requests.h"
#include "host_channel.h"

namespace orvella {
namespace {

using nlohmann::json;
using test::BlockRunner;
using test::HelperOptions;
using test::HelperProcess;
using test::HostChannel;
using test::ask;
using namespace std::chrono_literals;

const std::string kFixtures = std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/fixture-plugins.clap";
constexpr std::uint32_t kParameterRecord = 1;
// A plugin that died at a block leaves it unanswered; no need to wait the harness's full timeout.
constexpr auto kBlockTimeout = 10s;

HelperOptions headless() { return HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}}; }

json set_param(HelperProcess& helper, std::uint64_t instance, std::uint64_t param, double value) {
    return ask(helper, {{"op", "set-param"}, {"instance", instance}, {"param", param}, {"value", value}});
}

// Opens a CLAP plugin on the channel and unlinks the channel's name, as the host does.
std::uint64_t open_on(HelperProcess& helper, HostChannel& channel, const std::string& path, const std::string& id) {
    const json reply = ask(helper, {{"op", "open"}, {"format", "clap"}, {"path", path}, {"pluginId", id},
                                    {"channel", channel.name()}});
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    channel.unlink();
    return reply.value("instance", std::uint64_t(0));
}

std::map<std::string, json> currents(HelperProcess& helper, std::uint64_t instance) {
    const json reply = ask(helper, {{"op", "params"}, {"instance", instance}});
    if (reply["ok"] != true) throw std::runtime_error(reply.dump());
    std::map<std::string, json> values;
    for (const auto& p : reply["params"]) values[p["id"]] = p["current"];
    return values;
}

bool pings(HelperProcess& helper) { return ask(helper, {{"op", "ping"}})["ok"] == true; }

// ZamDelay's "Time" and ZamGrains' "Grains", "Grain Speed" and "Loop time" end the helper at
// the next block when set to 1e9 or -1e9 unclamped (SIGSEGV, SIGFPE). Every parameter is driven
// past both ends, by request and by channel, alternately, so that each step moves every value.
TEST(ParamRanges, ZamPluginsTakeValuesBeyondEitherEndAndTheHelperKeepsServing) {
    // Their meters are read-only: the plugin sets them, the host may not.
    const std::map<std::string, std::vector<std::string>> plugins = {{"ZamDelay", {"8"}},
                                                                     {"ZamGrains", {"6", "7", "8"}}};
    for (const auto& [name, meters] : plugins) {
        const std::string path = "/usr/lib/clap/" + name + ".clap";
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "zam-plugins is not installed";
        SCOPED_TRACE(name);
        HelperProcess helper(headless());
        HostChannel channel({.max_frames = 64});
        const auto instance = open_on(helper, channel, path, "com.zamaudio." + name);
        BlockRunner blocks(channel);
        struct Range {
            std::string id;
            double min, max;
        };
        std::vector<Range> ranges;
        const json listed = ask(helper, {{"op", "params"}, {"instance", instance}});
        for (const auto& p : listed["params"]) {
            const auto id = p["id"].get<std::string>();
            if (std::ranges::find(meters, id) == meters.end()) ranges.push_back({id, p["min"], p["max"]});
        }
        for (const auto& meter : meters) {
            EXPECT_EQ(set_param(helper, instance, std::stoul(meter), 0.0)["error"], "the plugin did not take the value")
                << meter;
        }
        ASSERT_FALSE(ranges.empty());

        struct Step {
            bool by_channel;
            double value;
        };
        for (const Step step : {Step{false, 1e9}, Step{true, -1e9}, Step{true, 1e9}, Step{false, -1e9}}) {
            SCOPED_TRACE(testing::Message() << (step.by_channel ? "channel " : "set-param ") << step.value);
            std::vector<HostChannel::Event> events;
            for (const auto& r : ranges) {
                const std::uint32_t id = std::stoul(r.id);
                if (step.by_channel) {
                    events.push_back({kParameterRecord, 0, id, 0, step.value});
                } else {
                    EXPECT_EQ(set_param(helper, instance, id, step.value)["ok"], true) << r.id;
                }
            }
            for (int block = 0; block < 4; ++block) {
                ASSERT_TRUE(blocks.run(64, 0, block == 0 ? events : std::vector<HostChannel::Event>{}, std::nullopt,
                                       kBlockTimeout));
            }
            ASSERT_TRUE(pings(helper));
            const auto now = currents(helper, instance);
            for (const auto& r : ranges) {
                const double end = step.value > 0 ? r.max : r.min;
                EXPECT_EQ(double(now.at(r.id)), double(float(end))) << r.id;  // the plugins keep floats
            }
        }
    }
}

// ZaMaximX2 prints a DPF assertion about its parameter count when an event names id 999.
TEST(ParamRanges, AnIdARealPluginNeverListedIsRefusedAndNeverReachesIt) {
    const std::string path = "/usr/lib/clap/ZaMaximX2.clap";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "zam-plugins is not installed";
    HelperProcess helper(headless());
    HostChannel channel({.max_frames = 64});
    const auto instance = open_on(helper, channel, path, "com.zamaudio.ZaMaximX2");
    BlockRunner blocks(channel);
    EXPECT_EQ(set_param(helper, instance, 999, 0.5)["error"], "the plugin did not take the value");
    ASSERT_TRUE(blocks.run(64, 0, {{kParameterRecord, 0, 999, 0, 0.5}}, std::nullopt, kBlockTimeout));
    ASSERT_TRUE(blocks.run(64, 0, {}, std::nullopt, kBlockTimeout));
    ASSERT_TRUE(pings(helper));
    EXPECT_EQ(currents(helper, instance).size(), 5u);
    EXPECT_EQ(helper.error_text().find("assertion"), std::string::npos) << helper.error_text();
}

// DPF's VST3 plugins declare their buffer size, sample rate and program as hidden parameters
// 0 to 2. Set from outside, ZamComp asserts "bufferSize >= 2" (and ZamVerb cannot initialise its
// convolution); neither a request nor a channel may reach them, while a listed id still does.
TEST(ParamRanges, HiddenVst3ParametersOfARealPluginAreRefusedAndNeverReachIt) {
    const std::string path = "/usr/lib/vst3/ZamComp.vst3";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "zam-plugins is not installed";
    const test::HelperRun probe = test::run_helper({"probe", path});
    const json probed = json::parse(probe.out);
    ASSERT_EQ(probed["ok"], true) << probe.out;
    HelperProcess helper(headless());
    HostChannel channel({.max_frames = 64});
    const json opened = ask(helper, {{"op", "open"}, {"format", "vst3"}, {"path", path},
                                     {"pluginId", probed["plugins"][0]["pluginId"]}, {"channel", channel.name()}});
    ASSERT_EQ(opened["ok"], true) << opened.dump();
    channel.unlink();
    const auto instance = opened["instance"].get<std::uint64_t>();
    BlockRunner blocks(channel);
    const auto listed = currents(helper, instance);
    ASSERT_FALSE(listed.empty());
    const std::uint32_t visible = std::stoul(listed.begin()->first);

    struct Case {
        std::uint32_t id;
        bool listed;
    };
    const std::vector<Case> cases = {{0, false}, {1, false}, {2, false}, {visible, true}};
    std::vector<HostChannel::Event> events;
    for (const Case c : cases) {
        EXPECT_EQ(listed.contains(std::to_string(c.id)), c.listed) << c.id;
        const json reply = set_param(helper, instance, c.id, c.listed ? 1.0 : 0.0);
        if (c.listed) {
            EXPECT_EQ(reply["ok"], true) << c.id;
        } else {
            EXPECT_EQ(reply["error"], "the plugin did not take the value") << c.id;
        }
        if (!c.listed) events.push_back({kParameterRecord, 0, c.id, 0, 0.0});
    }
    ASSERT_TRUE(blocks.run(64, 0, {}, std::nullopt, kBlockTimeout));
    ASSERT_TRUE(blocks.run(64, 0, events, std::nullopt, kBlockTimeout));
    ASSERT_TRUE(blocks.run(64, 0, {}, std::nullopt, kBlockTimeout));
    EXPECT_NEAR(double(currents(helper, instance).at(std::to_string(visible))), 1.0, 1e-6);
    EXPECT_EQ(helper.error_text().find("bufferSize"), std::string::npos) << helper.error_text();
}

// The trusting fixture aborts on any parameter event it did not declare for the host to set, so
// surviving it shows that nothing else arrived. Its gain runs 0..2, its big id -1..1; its id 2 is
// hidden and its id 4 read-only.
TEST(ParamRanges, NothingUndeclaredOrOutOfRangeReachesATrustingPlugin) {
    HelperProcess helper(headless());
    HostChannel channel({.max_frames = 64});
    const auto instance = open_on(helper, channel, kFixtures, "org.orvella.fixture.trusting");
    BlockRunner blocks(channel);
    auto output_of_ones = [&](const std::vector<HostChannel::Event>& events = {}) {
        for (std::size_t c = 0; c < 2; ++c) std::ranges::fill(channel.input_plane(c), 1.0f);
        EXPECT_TRUE(blocks.run(64, 0, events, std::nullopt, kBlockTimeout));
        return channel.output_plane(0)[63];
    };

    struct Request {
        std::uint64_t param;
        double value;
        bool taken;
    };
    for (const Request r : {Request{0, 1e9, true}, Request{4000000000u, -1e9, true}, Request{2, 0.5, false},
                            Request{4, 0.5, false}, Request{12, 0.5, false}, Request{4294967295u, 0.5, false}}) {
        const json reply = set_param(helper, instance, r.param, r.value);
        if (r.taken) {
            EXPECT_EQ(reply["ok"], true) << r.param;
        } else {
            EXPECT_EQ(reply["error"], "the plugin did not take the value") << r.param;
        }
    }
    EXPECT_EQ(output_of_ones(), 2.0f);
    EXPECT_EQ(currents(helper, instance)["4000000000"], -1.0);

    // Not-a-number and infinite values are dropped like undeclared ids; the last value of an id
    // in a block is the one that counts.
    const std::vector<HostChannel::Event> events = {
        {kParameterRecord, 0, 12, 0, 0.5},          {kParameterRecord, 0, 0, 0, -1e9},
        {kParameterRecord, 0, 0, 0, std::nan("")},  {kParameterRecord, 0, 1, 0, INFINITY},
        {kParameterRecord, 0, 4000000000u, 0, 1e9}, {kParameterRecord, 0, 2, 0, 0.5},
        {kParameterRecord, 0, 4, 0, 1.0},
    };
    output_of_ones(events);
    EXPECT_EQ(output_of_ones(), 0.0f);
    const auto now = currents(helper, instance);
    EXPECT_EQ(now.at("0"), 0.0);
    EXPECT_EQ(now.at("1"), 0.0);  // the mode never moved
    EXPECT_EQ(now.at("4000000000"), 1.0);
    EXPECT_TRUE(pings(helper));
    EXPECT_EQ(helper.error_text().find("fixture trusting"), std::string::npos) << helper.error_text();
}

}  // namespace
}  // namespace orvella
