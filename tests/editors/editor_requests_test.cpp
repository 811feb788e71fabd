// "editor-open", "editor-front" and "editor-close" on a fixture plugin's editor, with the helper's
// windows looked at from the test's own connection to the same private display.
#include <gtest/gtest.h>

#include "editor_test_support.h"
#include "x_display_probe.h"

namespace orvella::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct EditorRig {
    XvfbServer xvfb;
    HelperProcess helper;
    XDisplayProbe x;

    explicit EditorRig(XvfbServer server)
        : xvfb(std::move(server)), helper(helper_on(xvfb.display())), x(xvfb.display()) {}

    std::uint64_t open(const std::string& id) {
        auto reply = helper.request(open_request(fixture_plugins(), id));
        EXPECT_TRUE(reply && (*reply)["ok"] == true) << (reply ? reply->dump() : "no reply");
        return reply ? (*reply)["instance"].get<std::uint64_t>() : 0;
    }
    json editor(const std::string& op, std::uint64_t instance, json extra = json::object()) {
        extra["op"] = op;
        extra["instance"] = instance;
        auto reply = helper.request(extra);
        return reply ? *reply : json();
    }
};

#define NEED_XVFB(rig)                                                     \
    auto server = XvfbServer::start();                                     \
    if (!server) GTEST_SKIP() << "Xvfb is not available";                  \
    EditorRig rig(std::move(*server));                                     \
    ASSERT_TRUE(rig.x.connected())

TEST(EditorRequests, OpenShowsTheEditorAtItsSizeFrontsWithoutAskingAgainAndCloses) {
    NEED_XVFB(rig);
    const auto gain = rig.open("org.orvella.fixture.gain");
    const std::string title = "Gain \xC3\x9C ber \xE2\x9C\x93";  // passed on as UTF-8, unchanged

    json opened = rig.editor("editor-open", gain, {{"title", title}});
    EXPECT_EQ(opened, (json{{"height", 200}, {"ok", true}, {"re", opened["re"]}, {"width", 320}}));
    auto window = rig.x.wait_window_of(rig.helper.pid(), 10s);
    ASSERT_TRUE(window);
    EXPECT_EQ(rig.x.title(*window), title);
    EXPECT_TRUE(rig.x.wait_until([&] { return rig.x.size(*window) == std::pair{320, 200}; }, 5s));
    EXPECT_TRUE(rig.x.fixed_size(*window));  // the fixture cannot resize

    // Open again: the same window, fronted, with the stored size.
    json again = rig.editor("editor-open", gain);
    EXPECT_EQ(again["width"], 320);
    EXPECT_EQ(again["height"], 200);
    EXPECT_EQ(rig.x.window_of(rig.helper.pid()), window);
    EXPECT_EQ(rig.editor("editor-front", gain)["open"], true);

    EXPECT_EQ(rig.editor("editor-close", gain)["ok"], true);
    EXPECT_TRUE(rig.x.wait_no_window_of(rig.helper.pid(), 5s));
    EXPECT_EQ(rig.editor("editor-front", gain)["open"], false);
    EXPECT_EQ(rig.editor("editor-close", gain)["ok"], true);  // nothing open: still a success

    // Without a title the plugin's name is the title.
    rig.editor("editor-open", gain);
    window = rig.x.wait_window_of(rig.helper.pid(), 10s);
    ASSERT_TRUE(window);
    EXPECT_EQ(rig.x.title(*window), "Fixture Gain");
}

TEST(EditorRequests, AUserResizeIsOfferedToThePluginAndSettlesOnWhatItTakes) {
    NEED_XVFB(rig);
    const auto plugin = rig.open("org.orvella.fixture.resizable-editor");
    ASSERT_EQ(rig.editor("editor-open", plugin)["width"], 320);
    auto window = rig.x.wait_window_of(rig.helper.pid(), 10s);
    ASSERT_TRUE(window);
    EXPECT_FALSE(rig.x.fixed_size(*window));

    // Dragged to 1000 x 700; the plugin takes the width and at most 600 of the height.
    rig.x.resize(*window, 1000, 700);
    EXPECT_TRUE(rig.x.wait_until([&] { return rig.x.size(*window) == std::pair{1000, 600}; }, 5s))
        << rig.x.size(*window).first << " x " << rig.x.size(*window).second;
    json fronted = rig.editor("editor-open", plugin);
    EXPECT_EQ(fronted["width"], 1000);
    EXPECT_EQ(fronted["height"], 600);

    // A size it takes as it is stays as the user made it.
    rig.x.resize(*window, 700, 500);
    EXPECT_TRUE(rig.x.wait_until([&] { return rig.editor("editor-open", plugin)["width"] == 700; }, 5s));
    EXPECT_EQ(rig.x.size(*window), (std::pair{700, 500}));
    EXPECT_EQ(rig.editor("editor-open", plugin)["height"], 500);
}

TEST(EditorRequests, ClosingTheWindowReportsEditorClosedOnce) {
    NEED_XVFB(rig);
    const auto gain = rig.open("org.orvella.fixture.gain");
    ASSERT_EQ(rig.editor("editor-open", gain)["ok"], true);
    auto window = rig.x.wait_window_of(rig.helper.pid(), 10s);
    ASSERT_TRUE(window);

    rig.x.request_close(*window);
    auto event = rig.helper.wait_event(5s);
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, (json{{"event", "editor-closed"}, {"instance", gain}}));
    EXPECT_TRUE(rig.x.wait_no_window_of(rig.helper.pid(), 5s));
    EXPECT_EQ(rig.editor("editor-front", gain)["open"], false);
    EXPECT_FALSE(rig.helper.wait_event(200ms));

    // The plugin's editor was detached, so it can be opened again.
    EXPECT_EQ(rig.editor("editor-open", gain)["ok"], true);
    EXPECT_TRUE(rig.x.wait_window_of(rig.helper.pid(), 10s));
}

TEST(EditorRequests, ClosingTheInstanceClosesItsEditor) {
    NEED_XVFB(rig);
    const auto gain = rig.open("org.orvella.fixture.gain");
    ASSERT_EQ(rig.editor("editor-open", gain)["ok"], true);
    ASSERT_TRUE(rig.x.wait_window_of(rig.helper.pid(), 10s));
    ASSERT_TRUE(rig.helper.request({{"op", "close"}, {"instance", gain}}));
    EXPECT_TRUE(rig.x.wait_no_window_of(rig.helper.pid(), 5s));
    EXPECT_FALSE(rig.helper.wait_event(200ms));  // closed on request: no event
}

TEST(EditorRequests, WindowsFloatOnlyWhileTheHelperOrItsHostIsInFront) {
    NEED_XVFB(rig);
    const auto gain = rig.open("org.orvella.fixture.gain");
    ASSERT_EQ(rig.editor("editor-open", gain)["ok"], true);
    auto window = rig.x.wait_window_of(rig.helper.pid(), 10s);
    ASSERT_TRUE(window);
    // The helper took the focus when it opened the editor: the window floats.
    EXPECT_TRUE(rig.x.wait_until([&] { return rig.x.kept_above(*window); }, 5s));

    // Another application comes to the front: within a window pass the editor drops.
    rig.x.focus_foreign_window(1);
    EXPECT_TRUE(rig.x.wait_until([&] { return !rig.x.kept_above(*window); }, 5s));

    // The helper comes back to the front.
    EXPECT_EQ(rig.editor("editor-front", gain)["open"], true);
    EXPECT_TRUE(rig.x.wait_until([&] { return rig.x.kept_above(*window); }, 5s));
}

TEST(EditorRequests, WithoutADisplayEditorsFailClearlyAndEverythingElseWorks) {
    HelperProcess helper(helper_on(std::nullopt));
    auto gain = helper.request(open_request(fixture_plugins(), "org.orvella.fixture.gain"));
    ASSERT_TRUE(gain && (*gain)["ok"] == true);
    EXPECT_EQ((*gain)["hasEditor"], true);
    const auto instance = (*gain)["instance"];

    auto opened = helper.request({{"op", "editor-open"}, {"instance", instance}});
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["error"], "there is no display to show the editor on");
    EXPECT_EQ((*helper.request({{"op", "editor-front"}, {"instance", instance}}))["open"], false);
    EXPECT_EQ((*helper.request({{"op", "editor-close"}, {"instance", instance}}))["ok"], true);
    // The failed open left nothing attached: the plugin's editor can still be asked for later.
    EXPECT_EQ((*helper.request({{"op", "editor-open"}, {"instance", instance}}))["error"],
              "there is no display to show the editor on");

    auto plain = helper.request(open_request(fixture_plugins(), "org.orvella.fixture.passthrough"));
    ASSERT_TRUE(plain && (*plain)["ok"] == true);
    EXPECT_EQ((*helper.request({{"op", "editor-open"}, {"instance", (*plain)["instance"]}}))["error"],
              "this plugin has no editor of its own");
    EXPECT_EQ((*helper.request({{"op", "ping"}}))["ok"], true);
}

TEST(EditorRequests, LosingTheDisplayLeavesTheHelperServing) {
    auto server = XvfbServer::start();
    if (!server) GTEST_SKIP() << "Xvfb is not available";
    auto xvfb = std::make_optional(std::move(*server));
    HelperProcess helper(helper_on(xvfb->display()));
    auto gain = helper.request(open_request(fixture_plugins(), "org.orvella.fixture.gain"));
    ASSERT_TRUE(gain && (*gain)["ok"] == true);
    const auto instance = (*gain)["instance"];
    ASSERT_EQ((*helper.request({{"op", "editor-open"}, {"instance", instance}}))["ok"], true);

    xvfb.reset();  // the display goes away under the open editor
    EXPECT_TRUE(helper.wait_error_contains("lost the connection to the display", 10s)) << helper.error_text();
    EXPECT_EQ((*helper.request({{"op", "ping"}}))["ok"], true);
    EXPECT_EQ((*helper.request({{"op", "editor-close"}, {"instance", instance}}))["ok"], true);
    EXPECT_EQ((*helper.request({{"op", "editor-open"}, {"instance", instance}}))["error"],
              "there is no display to show the editor on");
    EXPECT_EQ((*helper.request({{"op", "close"}, {"instance", instance}}))["ok"], true);
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
}

}  // namespace
}  // namespace orvella::test
