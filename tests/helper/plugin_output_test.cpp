// What code inside the helper prints to standard output must never reach the protocol.
#include "helper_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

namespace orvella::test {
namespace {

HelperOptions with_noise(bool spawn_child, bool crash_at_exit = false) {
    HelperOptions options;
    options.unset_env = {"DISPLAY"};
    options.set_env = {{"LD_PRELOAD", ORVELLA_STDOUT_NOISE_PRELOAD},
                       // the preloaded object is not instrumented; a sanitizer build must accept that
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    if (spawn_child) options.set_env.push_back({"ORVELLA_NOISE_CHILD", "1"});
    if (crash_at_exit) options.set_env.push_back({"ORVELLA_NOISE_CRASH_AT_EXIT", "1"});
    return options;
}

TEST(HelperPluginOutput, LandsOnStandardErrorNotInTheProtocol) {
    HelperProcess helper(with_noise(false));
    ASSERT_TRUE(helper.request({{"op", "ping"}, {"id", 1}}));
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
    ASSERT_TRUE(helper.wait_streams_closed());
    const std::string errors = helper.error_text();
    EXPECT_NE(errors.find("plugin noise through write\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("plugin noise through stdio\n"), std::string::npos) << errors;
    const auto lines = helper.output_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"({"ok":true,"pid":)" + std::to_string(helper.pid()) + R"(,"re":1})");
    EXPECT_EQ(helper.partial_output(), "");
}

TEST(HelperPluginOutput, APluginsChildProcessDoesNotHoldTheProtocolOpen) {
    HelperProcess helper(with_noise(true));
    ASSERT_TRUE(helper.request({{"op", "ping"}}));
    ASSERT_TRUE(helper.wait_error_contains("noise child "));
    const std::string errors = helper.error_text();
    const pid_t child = std::stoi(errors.substr(errors.find("noise child ") + 12));
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
    // The helper is gone; only a descriptor inherited by the child could keep its output open.
    EXPECT_TRUE(helper.wait_output_closed(std::chrono::seconds(20)));
    if (child > 0) kill(child, SIGKILL);
}

TEST(HelperPluginOutput, ALibraryThatCrashesInItsStaticDestructorsDoesNotSpoilShutdown) {
    HelperProcess helper(with_noise(false, true));
    ASSERT_TRUE(helper.request({{"op", "ping"}}));
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
}

}  // namespace
}  // namespace orvella::test
