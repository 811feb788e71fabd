// Saved states of tens of megabytes, several in a row, in a real helper whose instances keep
// rendering on channels meanwhile: the sequence after which a helper was once found dead while
// idle. Each request must be answered and the helper must go on serving and end cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "channel_blocks.h"
#include "helper/base64.h"
#include "helper_process.h"
#include "helper_requests.h"
#include "host_channel.h"
#include "orvella/plugin_host/vst3/module.h"
#include "orvella/plugin_host/vst3/state_blob.h"

namespace orvella {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::BlockRunner;
using test::HelperOptions;
using test::HelperProcess;
using test::HostChannel;

const std::string kFixtures = std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/fixture-plugins.clap";
const std::string kVst3Fixtures = std::string(ORVELLA_VST3_FIXTURE_DIR) + "/fixture-plugins.vst3";
const std::string kZamComp = "/usr/lib/vst3/ZamComp.vst3";

// Tens of megabytes of Base64 take seconds to parse, longer under the sanitizers.
constexpr auto kLargeStateTimeout = 120s;

json ask_patiently(HelperProcess& helper, const json& request) {
    return test::ask(helper, request, kLargeStateTimeout);
}

std::uint64_t open_on(HelperProcess& helper, const std::string& path, const std::string& id, const HostChannel& channel) {
    return test::open_plugin(helper, path, id, {{"channel", channel.name()}}, kLargeStateTimeout);
}

std::string first_class(const std::string& path) {
    auto module = Vst3Module::load(path);
    if (!module) throw std::runtime_error(module.error());
    return module.value()->classes().at(0).cid;
}

// Hands blocks over on a channel at the pace of real audio until stopped; counts the ones that
// came back.
class Renderer {
public:
    explicit Renderer(HostChannel& channel) : channel_(channel), thread_([this] { run(); }) {}
    ~Renderer() { stop(); }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    std::uint64_t done() const { return done_; }
    bool failed() const { return failed_; }

private:
    void run() {
        BlockRunner blocks(channel_);
        while (running_) {
            for (std::size_t c = 0; c < 2; ++c) std::ranges::fill(channel_.input_plane(c), 0.5f);
            if (!blocks.run(64)) {
                failed_ = true;
                return;
            }
            ++done_;
            std::this_thread::sleep_for(1300us);  // paced like a host: 64 frames at 48 kHz
        }
    }
    HostChannel& channel_;
    std::atomic<bool> running_{true};
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> done_{0};
    std::thread thread_;
};

std::vector<unsigned char> noise(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<unsigned char>(word >> (8 * b));
    }
    return bytes;
}

TEST(LargeStates, SeveralTensOfMegabytesInARowWhileRenderingLeaveTheHelperServing) {
    HelperProcess helper(HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}});
    HostChannel clap_channel({.max_frames = 64});
    HostChannel vst3_channel({.max_frames = 64});
    HostChannel zam_channel({.max_frames = 64});
    // The fixtures render on their channels while other instances of them take the states: a
    // plugin must keep its own state calls and its processing apart (the standards leave that
    // to it), and the fixtures do not.
    const auto clap_audio_instance = open_on(helper, kFixtures, "org.orvella.fixture.gain", clap_channel);
    const auto vst3_audio_instance = open_on(helper, kVst3Fixtures, first_class(kVst3Fixtures), vst3_channel);
    const auto clap_gain = test::open_plugin(helper, kFixtures, "org.orvella.fixture.gain", json::object(), kLargeStateTimeout);
    const auto vst3_gain = test::open_plugin(helper, kVst3Fixtures, first_class(kVst3Fixtures), json::object(), kLargeStateTimeout);
    const bool have_zam = std::filesystem::is_directory(kZamComp);
    const auto zam = have_zam ? open_on(helper, kZamComp, first_class(kZamComp), zam_channel) : 0;
    for (HostChannel* channel : {&clap_channel, &vst3_channel, &zam_channel}) channel->unlink();
    const std::string clap_state = ask_patiently(helper, {{"op", "save-state"}, {"instance", clap_gain}})["state"];

    {
        Renderer clap_audio(clap_channel);
        Renderer vst3_audio(vst3_channel);
        std::optional<Renderer> zam_audio;
        if (have_zam) zam_audio.emplace(zam_channel);

        // Raw noise for the CLAP plugin; for the VST3 ones a container that holds the noise, so
        // that the plugin itself reads it.
        struct Load {
            std::uint64_t instance;
            std::size_t megabytes;
            bool container;
        };
        std::vector<Load> loads = {{clap_gain, 8, false}, {vst3_gain, 12, true}, {clap_gain, 16, false}};
        if (have_zam) loads.push_back({zam, 10, true});
        std::uint64_t seed = 1;
        for (const auto& [instance, megabytes, container] : loads) {
            SCOPED_TRACE(megabytes);
            std::vector<unsigned char> bytes = noise(megabytes << 20, seed++);
            if (container) bytes = vst3_state::write(bytes, {}).take();
            const json reply = ask_patiently(helper, {{"op", "load-state"}, {"instance", instance},
                                            {"state", helper::base64_encode(bytes)}});
            EXPECT_TRUE(reply.contains("ok")) << reply.dump();
        }
        // Idle for a while with the audio running, as when the helper died.
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(helper.request({{"op", "ping"}}));
        EXPECT_EQ(ask_patiently(helper, {{"op", "load-state"}, {"instance", clap_gain}, {"state", clap_state}})["ok"], true);
        for (Renderer* audio : {&clap_audio, &vst3_audio}) {
            audio->stop();
            EXPECT_FALSE(audio->failed());
            EXPECT_GT(audio->done(), 0u);
        }
        if (zam_audio) {
            zam_audio->stop();
            EXPECT_FALSE(zam_audio->failed());
        }
    }
    for (const auto instance : {clap_audio_instance, vst3_audio_instance, clap_gain, vst3_gain, zam}) {
        if (instance == 0) continue;
        EXPECT_EQ(ask_patiently(helper, {{"op", "close"}, {"instance", instance}})["ok"], true);
    }
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0) << helper.error_text();
}

}  // namespace
}  // namespace orvella
