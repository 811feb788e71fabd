// A VST3 fixture that edits values, changes its latency and asks for a bigger editor from inside
// processing: the helper's 16 ms pass turns that into events and an editor resize.
#include <gtest/gtest.h>

#include "channel_blocks.h"
#include "editor_test_support.h"
#include "host_channel.h"
#include "vst3_fixture.h"
#include "x_display_probe.h"

namespace orvella::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::vector<json> events_within(HelperProcess& helper, std::chrono::milliseconds first_wait) {
    std::vector<json> events;
    while (auto event = helper.wait_event(events.empty() ? first_wait : 60ms)) events.push_back(*event);
    return events;
}

TEST(Vst3HostRequests, EditsAndLatencyBecomeRebuildThenDirtyAndTheEditorGrows) {
    auto server = XvfbServer::start();
    if (!server) GTEST_SKIP() << "Xvfb is not available";
    HelperProcess helper(helper_on(server->display()));
    XDisplayProbe x(server->display());
    ASSERT_TRUE(x.connected());

    HostChannel channel(HostChannel::Header{.max_frames = 64});
    json request = open_request(vst3_fixtures(), vst3_fixture_cid(kRequests), "vst3");
    request["channel"] = channel.name();
    auto opened = helper.request(request);
    channel.unlink();
    ASSERT_TRUE(opened && (*opened)["ok"] == true) << (opened ? opened->dump() : "no reply");
    EXPECT_EQ((*opened)["latency"], 64);
    EXPECT_EQ((*opened)["hasEditor"], true);
    const auto instance = (*opened)["instance"];

    auto editor = helper.request({{"op", "editor-open"}, {"instance", instance}});
    ASSERT_TRUE(editor && (*editor)["ok"] == true) << (editor ? editor->dump() : "no reply");
    EXPECT_EQ((*editor)["width"], 300);
    EXPECT_EQ((*editor)["height"], 200);
    auto window = x.wait_window_of(helper.pid(), 10s);
    ASSERT_TRUE(window);
    EXPECT_TRUE(x.fixed_size(*window));

    // One block: three edits, a value change, a latency change and a resize request.
    BlockRunner blocks(channel);
    ASSERT_TRUE(blocks.run(64));
    EXPECT_EQ(events_within(helper, 2s), (std::vector<json>{{{"event", "rebuild"}, {"instance", instance}, {"latency", 128}},
                                                            {{"event", "dirty"}, {"instance", instance}}}));
    EXPECT_TRUE(x.wait_until([&] { return x.size(*window) == std::pair{500, 350}; }, 5s))
        << x.size(*window).first << " x " << x.size(*window).second;

    // The next block's latency notice re-reads the same 128: only the edits are reported.
    ASSERT_TRUE(blocks.run(64));
    EXPECT_EQ(events_within(helper, 2s), (std::vector<json>{{{"event", "dirty"}, {"instance", instance}}}));

    // Closing the editor takes the frame back: the plugin's requests no longer resize anything.
    ASSERT_EQ((*helper.request({{"op", "editor-close"}, {"instance", instance}}))["ok"], true);
    EXPECT_TRUE(x.wait_no_window_of(helper.pid(), 5s));
    ASSERT_TRUE(blocks.run(64));
    EXPECT_EQ(events_within(helper, 2s), (std::vector<json>{{{"event", "dirty"}, {"instance", instance}}}));
    EXPECT_FALSE(x.window_of(helper.pid()));
}

TEST(Vst3HostRequests, AControllerWithoutAViewOpensNoWindow) {
    auto server = XvfbServer::start();
    if (!server) GTEST_SKIP() << "Xvfb is not available";
    HelperProcess helper(helper_on(server->display()));
    XDisplayProbe x(server->display());
    auto opened = helper.request(open_request(vst3_fixtures(), vst3_fixture_cid(kGain), "vst3"));
    ASSERT_TRUE(opened && (*opened)["ok"] == true) << (opened ? opened->dump() : "no reply");
    auto editor = helper.request({{"op", "editor-open"}, {"instance", (*opened)["instance"]}});
    ASSERT_TRUE(editor);
    EXPECT_EQ((*editor)["error"], "the plugin has no editor");
    EXPECT_FALSE(x.window_of(helper.pid()));
    EXPECT_EQ((*helper.request({{"op", "editor-front"}, {"instance", (*opened)["instance"]}}))["open"], false);
}

}  // namespace
}  // namespace orvella::test
