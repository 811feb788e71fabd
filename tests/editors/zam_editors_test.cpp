// Every editor of the Debian zam-plugins package, opened by a real helper on a private display:
// it opens at the plugin's size, draws something, and closes on request.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "editor_test_support.h"
#include "orvella/plugin_host/vst3/module.h"
#include "x_display_probe.h"

namespace orvella::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Bundle paths of one format, by plugin name.
std::map<std::string, std::string> zam_bundles(const std::string& folder, const std::string& extension) {
    std::map<std::string, std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto& path = entry.path();
        if (path.extension() == extension && path.stem().string().rfind("Za", 0) == 0)
            found[path.stem().string()] = path.string();
    }
    return found;
}

// A plugin to open: its bundle and its id in that format.
struct ZamPlugin {
    std::string path;
    std::string id;
};

void open_draw_and_close_each(const std::string& format, const std::map<std::string, ZamPlugin>& plugins) {
    auto server = XvfbServer::start();
    if (!server) GTEST_SKIP() << "Xvfb is not available";
    HelperProcess helper(helper_on(server->display()));
    XDisplayProbe x(server->display());
    ASSERT_TRUE(x.connected());
    for (const auto& [name, plugin] : plugins) {
        SCOPED_TRACE(plugin.path);
        auto opened = helper.request(open_request(plugin.path, plugin.id, format));
        ASSERT_TRUE(opened && (*opened)["ok"] == true) << (opened ? opened->dump() : "no reply");
        ASSERT_EQ((*opened)["hasEditor"], true);
        const auto instance = (*opened)["instance"];

        auto editor = helper.request({{"op", "editor-open"}, {"instance", instance}, {"title", name}});
        ASSERT_TRUE(editor && (*editor)["ok"] == true) << (editor ? editor->dump() : "no reply");
        const std::pair<int, int> size{(*editor)["width"].get<int>(), (*editor)["height"].get<int>()};
        auto window = x.wait_window_of(helper.pid(), 10s);
        ASSERT_TRUE(window);
        EXPECT_EQ(x.title(*window), name);
        EXPECT_TRUE(x.wait_until([&] { return x.size(*window) == size; }, 5s));
        // The plugin draws from the timers and descriptors the helper runs for it.
        EXPECT_TRUE(x.wait_until([&] { return !x.one_flat_colour(*window); }, 10s)) << "nothing drawn";

        ASSERT_EQ((*helper.request({{"op", "editor-close"}, {"instance", instance}}))["ok"], true);
        EXPECT_TRUE(x.wait_no_window_of(helper.pid(), 5s));
        ASSERT_EQ((*helper.request({{"op", "close"}, {"instance", instance}}))["ok"], true);
    }
    // Opening an editor may make a plugin report edited values ("dirty"); nothing else is due.
    while (auto event = helper.wait_event(100ms)) EXPECT_EQ((*event)["event"], "dirty") << event->dump();
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
}

TEST(ZamEditors, EveryClapEditorOpensDrawsAndCloses) {
    const auto bundles = zam_bundles("/usr/lib/clap", ".clap");
    if (bundles.empty()) GTEST_SKIP() << "zam-plugins is not installed";
    EXPECT_EQ(bundles.size(), 17u);
    std::map<std::string, ZamPlugin> plugins;
    for (const auto& [name, path] : bundles) plugins[name] = {path, "com.zamaudio." + name};
    open_draw_and_close_each("clap", plugins);
}

TEST(ZamEditors, EveryVst3EditorOpensDrawsAndCloses) {
    const auto bundles = zam_bundles("/usr/lib/vst3", ".vst3");
    if (bundles.empty()) GTEST_SKIP() << "zam-plugins is not installed";
    EXPECT_EQ(bundles.size(), 17u);
    std::map<std::string, ZamPlugin> plugins;
    for (const auto& [name, path] : bundles) {
        auto module = Vst3Module::load(path);
        ASSERT_TRUE(module) << module.error();
        plugins[name] = {path, module.value()->classes().at(0).cid};
    }
    open_draw_and_close_each("vst3", plugins);
}

}  // namespace
}  // namespace orvella::test
