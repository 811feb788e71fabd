// An editor that lives on the plug frame's run loop the way the VST3 SDK's UI library does (the
// fixture's run-loop editor): closed at any moment after it opened, the helper keeps serving and
// ends cleanly, and every open editor keeps being served whichever frame its library linked to.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "editor_test_support.h"
#include "vst3_fixture.h"

namespace orvella::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json op(const char* name, const json& instance) { return {{"op", name}, {"instance", instance}}; }

// Whether a "dirty" event of the instance comes among the output lines after the first `from`,
// within the timeout.
bool dirty_event_after(HelperProcess& helper, std::size_t from, const json& instance,
                       std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        const auto lines = helper.output_lines();
        for (std::size_t i = from; i < lines.size(); ++i) {
            const json line = json::parse(lines[i], nullptr, false);
            if (line.is_object() && line.value("event", "") == "dirty" && line["instance"] == instance) return true;
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

json open_run_loop_editor(HelperProcess& helper) {
    auto opened = helper.request(open_request(vst3_fixtures(), vst3_fixture_cid(kRunLoopEditor), "vst3"));
    if (!opened || (*opened)["ok"] != true) {
        ADD_FAILURE() << (opened ? opened->dump() : "no reply to open");
        return nullptr;
    }
    const json instance = (*opened)["instance"];
    auto editor = helper.request(op("editor-open", instance));
    EXPECT_TRUE(editor && (*editor)["ok"] == true) << (editor ? editor->dump() : "no reply to editor-open");
    return instance;
}

// Each sequence comes right after "editor-open" (no request in between waits for the editor).
struct QuickClose {
    const char* name;
    std::vector<const char*> then;  // operations on the instance, in order
};

TEST(RunLoopEditor, ClosesCleanlyAtOnceAfterOpening) {
    auto server = XvfbServer::start();
    if (!server) GTEST_SKIP() << "Xvfb is not available";
    const QuickClose cases[] = {
        {"editor-close at once", {"editor-close"}},
        {"close of the instance with the editor open", {"close"}},
        {"reopen at once", {"editor-close", "editor-open", "editor-close", "editor-open"}},
        {"end of input with the editor open", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            HelperProcess helper(helper_on(server->display()));
            const json instance = open_run_loop_editor(helper);
            ASSERT_FALSE(instance.is_null());
            for (const char* name : c.then) {
                auto reply = helper.request(op(name, instance));
                ASSERT_TRUE(reply) << name << ": no reply\n" << helper.error_text();
                EXPECT_EQ((*reply)["ok"], true) << name << ": " << reply->dump();
            }
            auto pong = helper.request({{"op", "ping"}});
            ASSERT_TRUE(pong && (*pong)["ok"] == true) << helper.error_text();
            helper.close_input();
            EXPECT_EQ(helper.wait_exit(), 0) << helper.error_text();
            EXPECT_EQ(helper.error_text().find("without a run loop"), std::string::npos) << helper.error_text();
        }();
    }
}

// The library links to the run loop of the first editor that opened; the second editor's
// handlers go there. Once the first instance is gone, the second editor is still served.
TEST(RunLoopEditor, AnEditorIsServedAfterTheInstanceWhoseFrameItUsesIsClosed) {
    auto server = XvfbServer::start();
    if (!server) GTEST_SKIP() << "Xvfb is not available";
    HelperProcess helper(helper_on(server->display()));
    const json first = open_run_loop_editor(helper);
    const json second = open_run_loop_editor(helper);
    ASSERT_FALSE(first.is_null());
    ASSERT_FALSE(second.is_null());
    EXPECT_TRUE(dirty_event_after(helper, 0, second, 5s)) << "the second editor is not served";

    ASSERT_EQ((*helper.request(op("close", first)))["ok"], true);
    EXPECT_TRUE(dirty_event_after(helper, helper.output_lines().size(), second, 5s))
        << "the second editor stopped being served";

    ASSERT_EQ((*helper.request(op("editor-close", second)))["ok"], true);
    ASSERT_EQ((*helper.request(op("close", second)))["ok"], true);
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0) << helper.error_text();
}

}  // namespace
}  // namespace orvella::test
