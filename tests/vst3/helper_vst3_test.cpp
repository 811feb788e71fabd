// VST3 plugins in a real helper process, with audio over channels this test creates and drives
// as the host application does: Debian's ZAM effects against their CLAP twins, the fixture
// instrument, and plugins that crash or hang in their process call.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "channel_blocks.h"
#include "helper/channel_events.h"
#include "helper_process.h"
#include "host_channel.h"
#include "ipc/channel_layout.h"
#include "orvella/plugin_host/file_unit.h"
#include "orvella/plugin_host/vst3/module.h"
#include "vst3_fixture.h"

namespace orvella {
namespace {

using nlohmann::json;
using test::BlockRunner;
using test::HelperOptions;
using test::HelperProcess;
using test::HostChannel;
using Header = HostChannel::Header;

HelperOptions headless() { return HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}}; }

json open_vst3(const std::string& path, const std::string& id, const std::string& channel) {
    return {{"op", "open"}, {"format", "vst3"}, {"path", path}, {"pluginId", id}, {"channel", channel}};
}

std::unique_ptr<HostChannel> open_on_channel(HelperProcess& helper, const std::string& path, const std::string& id,
                                             const Header& header, json* reply) {
    auto channel = std::make_unique<HostChannel>(header);
    auto answer = helper.request(open_vst3(path, id, channel->name()));
    channel->unlink();
    *reply = answer ? *answer : json();
    return channel;
}

void fill_signal(HostChannel& host, std::uint32_t planes, std::uint32_t block, std::uint32_t frames) {
    for (std::size_t c = 0; c < planes; ++c) {
        auto plane = host.input_plane(c);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const double t = (block * frames + i) / 48000.0;
            plane[i] = static_cast<float>(0.9 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) *
                                          (0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t)));
        }
    }
}

// Every ZAM effect, run as a VST3 insert in the helper, gives what its CLAP build gives in this
// process on the same input at the same (default) settings; the tolerance only allows for
// rounding. The one exception is ZamHeadX2: the first instance made after its library is loaded
// passes its input through, and later ones convolve it (its impulse response is state shared by
// the process), so what it gives depends on how many instances came before, not on the format.
// It is still run and must give finite output.
TEST(HelperVst3, EveryZamEffectMatchesItsClapTwinMonoAndStereo) {
    const auto bundles = test::zam_vst3_bundles();
    if (bundles.empty()) GTEST_SKIP() << "zam-plugins is not installed; real VST3 plugins were not run";
    ASSERT_EQ(bundles.size(), 17u);
    HelperProcess helper(headless());
    constexpr std::uint32_t kFrames = 256;  // the convolving effects work on full blocks only
    for (const auto& path : bundles) {
        const std::string name = path.substr(path.rfind('/') + 1, path.size() - path.rfind('/') - 6);
        auto module = Vst3Module::load(path);
        ASSERT_TRUE(module) << module.error();
        const std::string cid = module.value()->classes().at(0).cid;
        for (std::uint32_t planes : {1u, 2u}) {
            SCOPED_TRACE(name + (planes == 1 ? " mono" : " stereo"));
            const Header header{.max_frames = kFrames, .inputs = planes, .outputs = planes};
            json reply;
            auto channel = open_on_channel(helper, path, cid, header, &reply);
            ASSERT_EQ(reply["ok"], true) << reply.dump();
            EXPECT_EQ(reply["isInstrument"], false);
            BlockRunner blocks(*channel);

            auto twin = FileUnit::open("clap", "/usr/lib/clap/" + name + ".clap", "com.zamaudio." + name, 48000.0, kFrames);
            ASSERT_TRUE(twin) << twin.error();
            EXPECT_EQ(reply["latency"], twin.value()->latency());
            auto insert = twin.value()->insert().take();
            AudioBuffer buffer(2, kFrames);

            double worst = 0;
            for (std::uint32_t block = 0; block < 40; ++block) {
                fill_signal(*channel, planes, block, kFrames);
                ASSERT_TRUE(blocks.run(kFrames));
                for (std::size_t c = 0; c < 2; ++c) {
                    auto samples = buffer.channel_mut(c);
                    for (std::size_t i = 0; i < kFrames; ++i) samples[i] = c < planes ? channel->input_plane(c)[i] : 0.0f;
                }
                insert->process(buffer, 0, kFrames);
                for (std::size_t c = 0; c < planes; ++c) {
                    for (std::size_t i = 0; i < kFrames; ++i) {
                        const float v = channel->output_plane(c)[i];
                        ASSERT_TRUE(std::isfinite(v));
                        worst = std::max(worst, double(std::fabs(v - buffer.channel(c)[i])));
                    }
                }
            }
            if (name != "ZamHeadX2") {
                EXPECT_LT(worst, 1e-6);
            }
            ASSERT_TRUE(helper.request({{"op", "close"}, {"instance", reply["instance"]}}));
        }
    }
}

TEST(HelperVst3, OpensWithoutAChannelAndPassesOpeningFailuresOn) {
    HelperProcess helper(headless());
    json request = {{"op", "open"}, {"format", "vst3"}, {"path", test::vst3_fixtures()},
                    {"pluginId", test::vst3_fixture_cid(test::kLatency)}, {"sampleRate", 44100}};
    auto opened = helper.request(request);
    ASSERT_TRUE(opened);
    ASSERT_EQ((*opened)["ok"], true) << opened->dump();
    EXPECT_EQ((*opened)["name"], "Fixture Latency");
    EXPECT_EQ((*opened)["vendor"], "Orvella Tests");
    EXPECT_EQ((*opened)["latency"], 64);
    EXPECT_EQ((*opened)["hasEditor"], true);
    EXPECT_EQ((*opened)["inputs"], 2);

    request["pluginId"] = test::vst3_fixture_cid(test::kSetupRefuses);
    auto refused = helper.request(request);
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"], "Fixture Setup Refuses refused 44100 Hz");

    auto closed = helper.request({{"op", "close"}, {"instance", (*opened)["instance"]}});
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["ok"], true);
}

TEST(HelperVst3, InstrumentRendersNotesSentAsChannelEventsUntilAllNotesOff) {
    HelperProcess helper(headless());
    json reply;
    auto channel = open_on_channel(helper, test::vst3_fixtures(), test::vst3_fixture_cid(test::kInstrument),
                                   {.max_frames = 128, .inputs = 0}, &reply);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["isInstrument"], true);
    EXPECT_EQ(reply["inputs"], 0);
    EXPECT_EQ(reply["outputs"], 2);
    BlockRunner blocks(*channel);

    ASSERT_TRUE(blocks.run(128, 0, {{helper::kEventNoteOn, 64, 0, 69, 1.0}}));
    EXPECT_EQ(channel->output_plane(0)[63], 0.0f);
    EXPECT_NE(channel->output_plane(0)[100], 0.0f);
    EXPECT_EQ(channel->output_plane(1)[100], channel->output_plane(0)[100]);

    ASSERT_TRUE(blocks.run(128));  // held
    float peak = 0;
    for (float s : channel->output_plane(0)) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.1f);

    ASSERT_TRUE(blocks.run(128, helper::kFlagReset));  // all notes off
    ASSERT_TRUE(blocks.run(128));
    for (float s : channel->output_plane(0)) ASSERT_EQ(s, 0.0f);
}

TEST(HelperVst3, APluginCrashingInProcessingEndsOnlyItsHelper) {
    HelperProcess helper(headless());
    json reply;
    auto channel = open_on_channel(helper, test::vst3_fixtures(), test::vst3_fixture_cid(test::kCrash),
                                   {.max_frames = 64}, &reply);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_FALSE(BlockRunner(*channel).run(64, 0, {}, std::nullopt, std::chrono::seconds(2)));
    auto status = helper.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    // This process, which holds the same plugin's module, carries on.
    auto unit = FileUnit::open("vst3", test::vst3_fixtures(), test::vst3_fixture_cid(test::kGain), 48000, 64);
    EXPECT_TRUE(unit) << unit.error();
}

TEST(HelperVst3, APluginHangingInProcessingLeavesTheHelperServing) {
    HelperProcess helper(headless());
    json reply;
    auto channel = open_on_channel(helper, test::vst3_fixtures(), test::vst3_fixture_cid(test::kHang),
                                   {.max_frames = 64}, &reply);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_FALSE(BlockRunner(*channel).run(64, 0, {}, std::nullopt, std::chrono::milliseconds(500)));
    auto pong = helper.request({{"op", "ping"}}, std::chrono::seconds(10));
    ASSERT_TRUE(pong);
    json other;
    auto second = open_on_channel(helper, test::vst3_fixtures(), test::vst3_fixture_cid(test::kGain),
                                  {.max_frames = 64}, &other);
    ASSERT_EQ(other["ok"], true) << other.dump();
    EXPECT_TRUE(BlockRunner(*second).run(64));
    helper.kill();  // closing the hung instance would wait for its render thread forever
}

}  // namespace
}  // namespace orvella
