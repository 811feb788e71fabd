// Requests that fixture plugins make of their host from inside processing, turned into protocol
// events and editor resizes by the helper's 16 ms pass.
#include <gtest/gtest.h>

#include <cstdio>

#include "channel_blocks.h"
#include "editor_test_support.h"
#include "host_channel.h"
#include "x_display_probe.h"

namespace orvella::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct OnChannel {
    std::unique_ptr<HostChannel> channel;
    std::unique_ptr<BlockRunner> blocks;
    json reply;
};

OnChannel open_on_channel(HelperProcess& helper, const std::string& id) {
    OnChannel opened;
    opened.channel = std::make_unique<HostChannel>(HostChannel::Header{.max_frames = 64});
    json request = open_request(fixture_plugins(), id);
    request["channel"] = opened.channel->name();
    auto reply = helper.request(request);
    opened.channel->unlink();
    opened.reply = reply ? *reply : json();
    opened.blocks = std::make_unique<BlockRunner>(*opened.channel);
    return opened;
}

// Runs one block and collects the events that follow it within the wait; prints how long the
// first one took, as a record of the pass's delay.
std::vector<json> events_after_block(HelperProcess& helper, OnChannel& plugin, std::chrono::milliseconds wait) {
    EXPECT_TRUE(plugin.blocks->run(64));
    const auto done = Clock::now();
    std::vector<json> events;
    while (auto event = helper.wait_event(events.empty() ? wait : 60ms)) {
        if (events.empty())
            std::printf("first event %.1f ms after the block\n",
                        std::chrono::duration<double, std::milli>(Clock::now() - done).count());
        events.push_back(*event);
    }
    return events;
}

TEST(HostRequestEvents, RestartAndDirtyComeAsOneRebuildThenOneDirty) {
    HelperProcess helper(helper_on(std::nullopt));
    auto plugin = open_on_channel(helper, "org.orvella.fixture.restart");
    ASSERT_EQ(plugin.reply["ok"], true) << plugin.reply.dump();
    const auto instance = plugin.reply["instance"];

    // The plugin marks its state dirty before it asks for the restart; the report keeps the
    // order rebuild, dirty all the same.
    const auto events = events_after_block(helper, plugin, 2s);
    EXPECT_EQ(events, (std::vector<json>{{{"event", "rebuild"}, {"instance", instance}, {"latency", 0}},
                                         {{"event", "dirty"}, {"instance", instance}}}));

    // Many requests between two passes still make one of each.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(plugin.blocks->run(64));
    std::vector<json> merged;
    while (auto event = helper.wait_event(300ms)) merged.push_back(*event);
    ASSERT_GE(merged.size(), 2u);
    EXPECT_EQ(merged.size() % 2, 0u);
    for (std::size_t i = 0; i < merged.size(); ++i) EXPECT_EQ(merged[i]["event"], i % 2 ? "dirty" : "rebuild");
}

TEST(HostRequestEvents, LatencyChangeRebuildsOnlyWhenTheValueMoved) {
    HelperProcess helper(helper_on(std::nullopt));
    auto plugin = open_on_channel(helper, "org.orvella.fixture.latency-change");
    ASSERT_EQ(plugin.reply["ok"], true) << plugin.reply.dump();
    EXPECT_EQ(plugin.reply["latency"], 64);
    const auto instance = plugin.reply["instance"];

    EXPECT_EQ(events_after_block(helper, plugin, 2s),
              (std::vector<json>{{{"event", "rebuild"}, {"instance", instance}, {"latency", 128}}}));
    // The next notice re-reads the same 128: nothing to report.
    EXPECT_TRUE(events_after_block(helper, plugin, 300ms).empty());
}

TEST(HostRequestEvents, DirtyIsReportedAndAResizeWithoutAnEditorIsDropped) {
    HelperProcess helper(helper_on(std::nullopt));
    auto dirty = open_on_channel(helper, "org.orvella.fixture.dirty");
    ASSERT_EQ(dirty.reply["ok"], true) << dirty.reply.dump();
    EXPECT_EQ(events_after_block(helper, dirty, 2s),
              (std::vector<json>{{{"event", "dirty"}, {"instance", dirty.reply["instance"]}}}));

    auto resize = open_on_channel(helper, "org.orvella.fixture.resize");
    ASSERT_EQ(resize.reply["ok"], true) << resize.reply.dump();
    EXPECT_TRUE(events_after_block(helper, resize, 300ms).empty());
    EXPECT_EQ((*helper.request({{"op", "ping"}}))["ok"], true);
}

TEST(HostRequestEvents, APluginsResizeRequestSizesItsOpenEditor) {
    auto server = XvfbServer::start();
    if (!server) GTEST_SKIP() << "Xvfb is not available";
    HelperProcess helper(helper_on(server->display()));
    XDisplayProbe x(server->display());
    ASSERT_TRUE(x.connected());
    auto plugin = open_on_channel(helper, "org.orvella.fixture.resize");
    ASSERT_EQ(plugin.reply["ok"], true) << plugin.reply.dump();
    const auto instance = plugin.reply["instance"];

    auto opened = helper.request({{"op", "editor-open"}, {"instance", instance}});
    ASSERT_TRUE(opened && (*opened)["ok"] == true) << (opened ? opened->dump() : "");
    EXPECT_EQ((*opened)["width"], 320);
    auto window = x.wait_window_of(helper.pid(), 10s);
    ASSERT_TRUE(window);
    EXPECT_TRUE(x.wait_until([&] { return x.size(*window) == std::pair{320, 200}; }, 5s));

    // The plugin asks for 640 x 480 while processing.
    ASSERT_TRUE(plugin.blocks->run(64));
    EXPECT_TRUE(x.wait_until([&] { return x.size(*window) == std::pair{640, 480}; }, 5s))
        << x.size(*window).first << " x " << x.size(*window).second;
    // The new size is the stored one: fronting answers it and nothing else is reported.
    auto again = helper.request({{"op", "editor-open"}, {"instance", instance}});
    EXPECT_EQ((*again)["width"], 640);
    EXPECT_EQ((*again)["height"], 480);
    EXPECT_FALSE(helper.wait_event(200ms));
}

}  // namespace
}  // namespace orvella::test
