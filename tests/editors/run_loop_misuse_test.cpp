// Editors that misuse the shared VST3 run loop (the fixture's misuse views), and editors of two
// modules side by side. The helper calls no handler that was taken back, that belongs to a module
// that is gone, or whose descriptor was closed; a closed descriptor does not make the helper spin;
// and closing an editor waits only on its own module's timers. After each case the helper still
// answers and ends cleanly. A CLAP plugin's closed descriptor ends its watch the same way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "editor_test_support.h"
#include "vst3_fixture.h"

namespace orvella::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The CPU time the process has used so far (user and system).
std::chrono::milliseconds cpu_time(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> field;
    for (std::string f; fields >> f;) field.push_back(f);
    if (field.size() < 13) return 0ms;
    // From the state on, user time is the 12th field and system time the 13th, in clock ticks.
    const long ticks = std::stol(field[11]) + std::stol(field[12]);
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// One step of a case; instances are named by the order they were opened in.
struct Step {
    enum What { open, editor_open, editor_close, close, wait, keep_serving } what;
    std::string bundle;  // open
    int fixture_class = 0;  // open
    int instance = 0;
    bool succeeds = true;  // editor_open
    std::chrono::milliseconds time{0};  // wait, keep_serving: how long; editor_close: its longest
    std::chrono::milliseconds cpu{0};  // editor_close: the most CPU time the helper may use in it
};

Step open_class(const std::string& bundle, int fixture_class) { return {Step::open, bundle, fixture_class}; }
Step editor_open(int instance, bool succeeds = true) { return {Step::editor_open, {}, 0, instance, succeeds}; }
Step editor_close(int instance, std::chrono::milliseconds longest = helper_timeout, std::chrono::milliseconds cpu = 0ms) {
    return {Step::editor_close, {}, 0, instance, true, longest, cpu};
}
Step close_instance(int instance) { return {Step::close, {}, 0, instance}; }
Step idle_for(std::chrono::milliseconds time) { return {Step::wait, {}, 0, 0, true, time}; }
Step keep_serving(std::chrono::milliseconds time) { return {Step::keep_serving, {}, 0, 0, true, time}; }

struct Case {
    const char* name;
    std::vector<Step> steps;
};

json op(const char* name, const json& instance) { return {{"op", name}, {"instance", instance}}; }

void run(const Case& c, const std::optional<std::string>& display) {
    HelperProcess helper(helper_on(display));
    std::vector<json> instances;
    for (const Step& step : c.steps) {
        switch (step.what) {
        case Step::open: {
            auto reply = helper.request(open_request(vst3_fixture(step.bundle), vst3_fixture_cid(step.fixture_class), "vst3"));
            ASSERT_TRUE(reply && (*reply)["ok"] == true) << (reply ? reply->dump() : helper.error_text());
            instances.push_back((*reply)["instance"]);
            break;
        }
        case Step::editor_open: {
            auto reply = helper.request(op("editor-open", instances.at(step.instance)));
            ASSERT_TRUE(reply) << helper.error_text();
            EXPECT_EQ((*reply)["ok"], step.succeeds) << reply->dump();
            break;
        }
        case Step::editor_close: {
            const auto cpu_before = cpu_time(helper.pid());
            const auto start = Clock::now();
            auto reply = helper.request(op("editor-close", instances.at(step.instance)));
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            const auto cpu = cpu_time(helper.pid()) - cpu_before;
            ASSERT_TRUE(reply && (*reply)["ok"] == true) << helper.error_text();
            EXPECT_LE(took, step.time) << "editor-close took " << took.count() << " ms";
            if (step.cpu > 0ms) {
                EXPECT_LE(cpu, step.cpu) << "editor-close used " << cpu.count() << " ms of CPU";
            }
            break;
        }
        case Step::close: {
            auto reply = helper.request(op("close", instances.at(step.instance)));
            ASSERT_TRUE(reply && (*reply)["ok"] == true) << helper.error_text();
            break;
        }
        case Step::wait:
            std::this_thread::sleep_for(step.time);
            break;
        case Step::keep_serving: {
            const auto end = Clock::now() + step.time;
            while (Clock::now() < end) {
                auto pong = helper.request({{"op", "ping"}}, 5s);
                ASSERT_TRUE(pong && (*pong)["ok"] == true) << "the helper stopped serving\n" << helper.error_text();
                std::this_thread::sleep_for(100ms);
            }
            break;
        }
        }
    }
    auto pong = helper.request({{"op", "ping"}}, 5s);
    ASSERT_TRUE(pong && (*pong)["ok"] == true) << helper.error_text();
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0) << helper.error_text();
    EXPECT_EQ(helper.error_text().find("fixture run-loop"), std::string::npos) << helper.error_text();
}

TEST(RunLoopMisuse, TheHelperCallsNoHandlerItShouldNotAndNeverWaitsOnOtherModules) {
    auto server = XvfbServer::start();
    if (!server) GTEST_SKIP() << "Xvfb is not available";
    const std::string plugins = "fixture-plugins", twin = "fixture-twin";
    const Case cases[] = {
        {"a timer that takes back another due in the same turn",
         {open_class(plugins, kTimerDropsTimer), editor_open(0), idle_for(300ms), editor_close(0), close_instance(0)}},
        {"a descriptor handler that takes back another of the same descriptor",
         {open_class(plugins, kHandlerDropsHandler), editor_open(0), idle_for(200ms), editor_close(0), close_instance(0)}},
        // The view's timer is fresh, so closing waits for it (up to 1.5 s); the loop must not spin
        // on the closed descriptor meanwhile.
        {"a closed descriptor left registered",
         {open_class(plugins, kClosedDescriptor), editor_open(0), editor_close(0, helper_timeout, 400ms), close_instance(0)}},
        {"a view that never takes its handlers back, then its instance closed",
         {open_class(plugins, kLeavesHandlers), editor_open(0), idle_for(100ms), close_instance(0), keep_serving(2s)}},
        {"a view that registers, refuses to attach and takes nothing back, then its instance closed",
         {open_class(plugins, kAttachFailsLeavingHandlers), editor_open(0, false), close_instance(0), keep_serving(2s)}},
        // The first editor's own timers are older than the settle time when the second module's
        // editor opens; its fresh timers must not hold the first editor's removal up.
        {"an old editor closed while another module's editor is fresh",
         {open_class(plugins, kRunLoopEditor), editor_open(0), idle_for(1800ms), open_class(twin, kRunLoopEditor),
          editor_open(1), editor_close(0, 500ms)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c, server->display());
    }
}

// The CLAP side follows the same rule for a descriptor closed while registered: the plugin is
// told once, through the standard's error flag, and the number is watched no more.
TEST(RunLoopMisuse, AClapPluginHearsOnceOfADescriptorItClosed) {
    HelperProcess helper(helper_on(std::nullopt));
    auto opened = helper.request(open_request(fixture_plugins(), "org.orvella.fixture.closed-fd"));
    ASSERT_TRUE(opened && (*opened)["ok"] == true) << (opened ? opened->dump() : helper.error_text());
    std::this_thread::sleep_for(200ms);  // many turns of the main loop
    auto pong = helper.request({{"op", "ping"}}, 5s);
    ASSERT_TRUE(pong && (*pong)["ok"] == true) << helper.error_text();
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0) << helper.error_text();
    EXPECT_EQ(helper.error_text().find("fixture closed-fd"), std::string::npos) << helper.error_text();
}

}  // namespace
}  // namespace orvella::test
