// A state load never runs beside the plugin's process call, while a channel keeps handing blocks
// with parameter values to a real helper process: the exclusive-state fixtures end the helper if
// the two ever overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "channel_blocks.h"
#include "helper_process.h"
#include "helper_requests.h"
#include "host_channel.h"
#include "orvella/plugin_host/vst3/module.h"

namespace orvella {
namespace {

using nlohmann::json;
using test::ask;
using test::BlockRunner;
using test::HelperOptions;
using test::HelperProcess;
using test::HostChannel;
using test::open_plugin;

// Where the helper finds the plugin and which class to open; `id` is sent as the open request's
// "pluginId".
struct Plugin {
    std::string path;
    std::string id;
};

// The CLAP bundle holds several fixture plugins, and the id picks the exclusive-state one out of
// it.
Plugin clap_exclusive_state() {
    return {std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/fixture-plugins.clap", "org.orvella.fixture.exclusive-state"};
}

// A VST3 class is found by loading the module in this process and matching the class by its name.
// A load error or a missing class throws, which fails only the test case that asked for it.
Plugin vst3_exclusive_state() {
    const std::string path = std::string(ORVELLA_VST3_FIXTURE_DIR) + "/fixture-plugins.vst3";
    auto module = Vst3Module::load(path);
    if (!module) throw std::runtime_error(module.error());
    for (const auto& c : module.value()->classes())
        if (c.name == "Fixture Exclusive State") return {path, c.cid};
    throw std::runtime_error("no exclusive-state class");
}

// The parameter is a factory, not a Plugin value, so the module lookup and any throw from it
// happen inside the test body.
class StateBesideBlocks : public ::testing::TestWithParam<Plugin (*)()> {};

TEST_P(StateBesideBlocks, LoadStateNeverOverlapsAProcessCall) {
    const Plugin plugin = GetParam()();
    HelperProcess helper(HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}});
    // Sized for 64-frame blocks, the size the host thread runs.
    HostChannel channel({.max_frames = 64});
    // Passing the channel's name in the open request lets the helper attach to it. The name is
    // unlinked before the assertion so that a failed open does not leave it behind.
    const auto instance = open_plugin(helper, plugin.path, plugin.id, {{"channel", channel.name()}});
    channel.unlink();
    ASSERT_NE(instance, 0u);
    // This one saved state serves both the second open and every one of the 25 loads.
    const json saved = ask(helper, {{"op", "save-state"}, {"instance", instance}});
    ASSERT_EQ(saved["ok"], true) << saved.dump();
    // A state given at opening goes through the same load.
    EXPECT_NE(open_plugin(helper, plugin.path, plugin.id, {{"state", saved["state"]}}), 0u);

    // The host keeps handing blocks over, each moving the gain a little.
    std::atomic<bool> stop{false};
    // Counts the finished blocks, so the test can check that blocks kept flowing while the loads
    // ran.
    std::atomic<int> blocks_done{0};
    std::thread host([&] {
        BlockRunner blocks(channel);
        for (std::uint32_t n = 0; !stop.load(); ++n) {
            // For n % 3 equal to 0, 1 and 2 the value is 0.25, 0.5 and 0.75, so consecutive blocks
            // always carry a changed value.
            const double value = 0.25 + 0.25 * double(n % 3);
            // A block that fails or takes longer than 5 s ends the thread quietly. The shortfall
            // then shows up in blocks_done.
            if (!blocks.run(64, 0, {{.kind = 1, .frame = 0, .data = 0, .key = 0, .value = value}}, std::nullopt,
                            std::chrono::seconds(5)))
                return;
            blocks_done.fetch_add(1);
        }
    });
    // Stops at the first missing or refused reply, so a count under 25 means the helper died or
    // hung during a load. Its error text is printed with the failure.
    int loads = 0;
    for (; loads < 25; ++loads) {
        const auto reply = helper.request({{"op", "load-state"}, {"instance", instance}, {"state", saved["state"]}},
                                          std::chrono::seconds(5));
        if (!reply || reply->value("ok", false) != true) break;
    }
    // Stop is set only after the loads are done. The join comes before the checks because the
    // thread holds the channel and the atomics by reference.
    stop.store(true);
    host.join();
    EXPECT_EQ(loads, 25) << helper.error_text();
    // More blocks than loads shows that the two really ran side by side.
    EXPECT_GT(blocks_done.load(), 25);
    // The final ping shows the helper is still alive and serving after the loads.
    EXPECT_EQ(ask(helper, {{"op", "ping"}})["ok"], true);
}

// Index 0 is the first entry in Values (CLAP), so the cases are named Clap and Vst3.
INSTANTIATE_TEST_SUITE_P(Formats, StateBesideBlocks, ::testing::Values(&clap_exclusive_state, &vst3_exclusive_state),
                         [](const auto& info) { return info.index == 0 ? "Clap" : "Vst3"; });

// Debian's ZamVerb (VST3) is one of the real plugins whose state code is not safe beside its
// process call: its own saved state loaded while a channel moves its "Room" every fifth block.
// How many of the requests (of the op given) pass before the helper stops answering.
int zamverb_requests_passing(const std::string& op, int requests) {
    const std::string path = "/usr/lib/vst3/ZamVerb.vst3";
    // The id comes from the module's first class. If the module will not load, the id is empty and
    // the function returns -1, which the caller's comparison with 20 reports as a failure.
    const std::string id = [&] {
        auto module = Vst3Module::load(path);
        return module ? module.value()->classes().at(0).cid : std::string();
    }();
    if (id.empty()) return -1;
    HelperProcess helper(HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}});
    HostChannel channel({.max_frames = 512});
    // The plugin is opened at 48000 Hz and run in 512-frame blocks.
    const auto instance = open_plugin(helper, path, id, {{"channel", channel.name()}, {"sampleRate", 48000}});
    channel.unlink();
    std::uint32_t room = 0;
    bool found = false;
    // The "Room" id arrives as a string and is parsed with stoul. Without such a parameter,
    // `found` flags the failure while `room` stays 0.
    const json params = ask(helper, {{"op", "params"}, {"instance", instance}});
    for (const auto& p : params["params"]) {
        if (p["name"] == "Room") {
            room = std::uint32_t(std::stoul(p["id"].get<std::string>()));
            found = true;
        }
    }
    EXPECT_TRUE(found);
    const json saved = ask(helper, {{"op", "save-state"}, {"instance", instance}});
    EXPECT_EQ(saved["ok"], true) << saved.dump();

    std::atomic<bool> stop{false};
    std::thread host([&] {
        BlockRunner blocks(channel);
        for (std::uint32_t n = 0; !stop.load(); ++n) {
            for (std::size_t c = 0; c < 2; ++c) {
                auto plane = channel.input_plane(c);
                // Fills both inputs with a ramp from -0.5 up to just under 0.5 that repeats every
                // 19 samples and shifts by n each block. For example, i = 0 and n = 0 gives -0.5.
                for (std::size_t i = 0; i < 512; ++i) plane[i] = float((i * 7 + n) % 19) / 19.0f - 0.5f;
            }
            std::vector<HostChannel::Event> events;
            // Events go out at n = 0, 5, 10, and so on, where n % 10 is 0 or 5. Room therefore
            // alternates between 0.0 and 0.5.
            if (n % 5 == 0) events.push_back({.kind = 1, .data = room, .value = double(n % 10) / 10.0});
            if (!blocks.run(512, 0, events, std::nullopt, std::chrono::seconds(5))) return;
        }
    });
    int passed = 0;
    for (; passed < requests; ++passed) {
        json request = {{"op", op}, {"instance", instance}};
        // Only load-state carries the saved state; save-state sends just the instance.
        if (op == "load-state") request["state"] = saved["state"];
        const auto reply = helper.request(request, std::chrono::seconds(5));
        if (!reply || reply->value("ok", false) != true) break;
    }
    stop.store(true);
    host.join();
    // On a shortfall, the test waits up to 5 s for an exit status and reports it along with the
    // last 300 characters of the helper's error text.
    if (passed < requests) {
        const auto status = helper.wait_exit(std::chrono::seconds(5));
        const std::string errors = helper.error_text();
        ADD_FAILURE() << op << ": " << passed << " of " << requests << " passed; the helper ended with status "
                      << (status ? std::to_string(*status) : "none") << "; its last words: "
                      << errors.substr(errors.size() > 300 ? errors.size() - 300 : 0);
    }
    return passed;
}

// Each call starts its own helper, so a crash during the loads does not carry over into the saves.
TEST(StateBesideBlocksZamVerb, LoadAndSaveWhileRoomMoves) {
    if (!std::filesystem::exists("/usr/lib/vst3/ZamVerb.vst3")) GTEST_SKIP() << "zam-plugins is not installed";
    EXPECT_EQ(zamverb_requests_passing("load-state", 20), 20);
    EXPECT_EQ(zamverb_requests_passing("save-state", 20), 20);
}

}  // namespace
}  // namespace orvella
