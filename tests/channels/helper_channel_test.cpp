// Plugin instances in a real helper process, with audio over channels that this test creates
// and drives exactly as the host application does.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "channel_blocks.h"
#include "helper/channel_events.h"
#include "helper_process.h"
#include "host_channel.h"
#include "ipc/channel_layout.h"
#include "orvella/plugin_host/file_unit.h"

namespace orvella {
namespace {

using nlohmann::json;
using test::BlockRunner;
using test::HelperOptions;
using test::HelperProcess;
using test::HostChannel;
using Header = HostChannel::Header;
namespace layout = ipc::layout;

// The fixture bundle's plugin ids select gain, passthrough, instrument, crashing and hanging
// plugins.
const std::string kFixtures = std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/fixture-plugins.clap";
// Both change their input at their default settings, and both keep state across blocks.
const std::string kZamStereo = "/usr/lib/clap/ZamVerb.clap";
const std::string kZamMono = "/usr/lib/clap/ZamTube.clap";

HelperOptions headless() { return HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}}; }

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// The channel member is added only when a name is given. Without it the helper opens the plugin
// but starts no render thread, as a later test checks.
json open_request(const std::string& path, const std::string& id, const std::string& channel = {}) {
    json request = {{"op", "open"}, {"format", "clap"}, {"path", path}, {"pluginId", id}};
    if (!channel.empty()) request["channel"] = channel;
    return request;
}

// nlohmann::json keeps object members sorted by default, so the result can be compared with an
// alphabetical list.
std::vector<std::string> keys(const json& object) {
    std::vector<std::string> list;
    for (auto it = object.begin(); it != object.end(); ++it) list.push_back(it.key());
    return list;
}

// Opens a plugin on a fresh channel; unlinks the name once the helper has answered, as the host
// does. The reply is left in *reply.
std::unique_ptr<HostChannel> open_on_channel(HelperProcess& helper, const std::string& path, const std::string& id,
                                             const Header& header, json* reply,
                                             std::optional<std::size_t> size = std::nullopt) {
    // The channel exists before the request so the helper can attach by name. Unlinking after the
    // reply matches what the host does, and the mapping survives it. A missing reply becomes an
    // empty json, whose lookups then compare as null.
    auto channel = std::make_unique<HostChannel>(header, size);
    auto answer = helper.request(open_request(path, id, channel->name()));
    channel->unlink();
    *reply = answer ? *answer : json();
    return channel;
}

void fill_signal(HostChannel& host, std::uint32_t planes, std::uint32_t block, std::uint32_t frames) {
    for (std::size_t c = 0; c < planes; ++c) {
        auto plane = host.input_plane(c);
        for (std::uint32_t i = 0; i < frames; ++i) {
            // Time is counted as if every block had this block's size. Each plane gets its own
            // tone, 220 Hz plus 110 Hz per plane, under a 3 Hz swell peaking at 0.9, so the planes
            // differ and the signal keeps changing.
            const double t = (block * frames + i) / 48000.0;
            plane[i] = static_cast<float>(0.9 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) *
                                          (0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t)));
        }
    }
}

// Reads each thread's name from /proc/<pid>/task/<tid>/comm, skipping dot entries. A task whose
// name cannot be read contributes an empty name.
std::vector<std::string> thread_names(pid_t pid) {
    std::vector<std::string> names;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(dir + "/" + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

TEST(HelperInstances, OpenAnswersTheExactMembersAndNumbersOnlySuccesses) {
    HelperProcess helper(headless());
    auto first = helper.request(open_request(kFixtures, "org.orvella.fixture.gain"));
    ASSERT_TRUE(first);
    ASSERT_EQ((*first)["ok"], true) << first->dump();
    EXPECT_EQ(keys(*first), (std::vector<std::string>{"hasEditor", "inputs", "instance", "isInstrument", "latency",
                                                        "name", "ok", "outputs", "re", "vendor"}));
    // Instance numbers start at 1 and count successes only, so the failed open in between leaves
    // the instrument at 2.
    EXPECT_EQ((*first)["instance"], 1);
    EXPECT_EQ((*first)["name"], "Fixture Gain");
    EXPECT_EQ((*first)["vendor"], "Orvella Tests");
    EXPECT_EQ((*first)["isInstrument"], false);

    auto failed = helper.request(open_request(kFixtures, "org.orvella.fixture.nothing-by-this-id"));
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["ok"], false);
    EXPECT_EQ(keys(*failed), (std::vector<std::string>{"error", "ok", "re"}));

    // A state that cannot be restored is ignored: the plugin opens with its own.
    json with_state = open_request(kFixtures, "org.orvella.fixture.instrument");
    // State that is not valid base64 does not make the open fail.
    with_state["state"] = "not base64 at all!";
    auto second = helper.request(with_state);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["instance"], 2);
    EXPECT_EQ((*second)["isInstrument"], true);
    EXPECT_EQ((*second)["inputs"], 0);

    // Without a channel no render thread is started.
    for (const std::string& name : thread_names(helper.pid())) EXPECT_EQ(name.rfind("render ", 0), std::string::npos);

    // Closing is a success, also for a number that is not open.
    for (int number : {1, 1, 99}) {
        // Closing 1 twice, and closing a number never opened, all give the bare success: ok plus
        // the echoed re.
        auto closed = helper.request({{"op", "close"}, {"instance", number}});
        ASSERT_TRUE(closed);
        EXPECT_EQ(*closed, (json{{"ok", true}, {"re", (*closed)["re"]}}));
    }
}

TEST(HelperInstances, OpenRefusesMissingMembersInOrder) {
    HelperProcess helper(headless());
    // Each case lacks the first member still unchecked: format, then path, then pluginId. Other
    // members present, even a path of the wrong type or a channel, do not change which message
    // comes back.
    const std::pair<json, std::string> cases[] = {
        {{{"op", "open"}, {"path", 3}}, "open needs a format"},
        {{{"op", "open"}, {"format", "clap"}}, "open needs a path"},
        {{{"op", "open"}, {"format", "clap"}, {"path", kFixtures}, {"channel", "/nowhere"}}, "open needs a pluginId"},
    };
    for (const auto& [request, message] : cases) {
        auto reply = helper.request(request);
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["error"], message);
    }
}

TEST(HelperInstances, RefusesEveryHostileChannelAndKeepsServing) {
    HelperProcess helper(headless());
    const char* understood = "the plugin bridge's memory is not a channel this helper understands";
    const char* range = "the plugin bridge's layout is out of range";
    struct Case {
        Header header;
        std::optional<std::size_t> size;
        std::string message;
    };
    // Each header changes one field from the default. The two size cases make the object 20000
    // bytes, short of the layout, and 100 bytes, short of the header.
    const Case cases[] = {
        {{.magic = 0x12345678}, {}, understood},
        {{.version = 2}, {}, understood},
        {{.max_frames = 0}, {}, range},
        {{.max_frames = 8193}, {}, range},
        {{.inputs = 9}, {}, range},
        {{.outputs = 200}, {}, range},
        {{}, 20000, "the plugin bridge's memory is smaller than its layout"},
        {{}, 100, "the plugin bridge's memory is too small"},
    };
    for (const Case& c : cases) {
        json reply;
        auto channel = open_on_channel(helper, kFixtures, "org.orvella.fixture.passthrough", c.header, &reply, c.size);
        EXPECT_EQ(reply["error"], c.message);
    }
    // A name nobody created fails at open with the OS's own text.
    const std::string missing = HostChannel::unique_name();
    auto reply = helper.request(open_request(kFixtures, "org.orvella.fixture.passthrough", missing));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["error"], "cannot open shared memory " + missing + ": No such file or directory (os error 2)");

    // A refused channel opened no unit and used up no number.
    ASSERT_TRUE(helper.request({{"op", "ping"}}));
    auto good = helper.request(open_request(kFixtures, "org.orvella.fixture.passthrough"));
    ASSERT_TRUE(good);
    EXPECT_EQ((*good)["instance"], 1);

    // The sample rate is the header's, untested by the channel: the plugin unit refuses what it
    // cannot use, and what it takes must not upset the render thread's arithmetic.
    for (double rate : {std::nan(""), -1.0, 0.0, static_cast<double>(INFINITY)}) {
        json refused;
        open_on_channel(helper, kFixtures, "org.orvella.fixture.passthrough", {.sample_rate = rate}, &refused);
        EXPECT_EQ(refused["ok"], false) << rate;
    }
    // Extreme but finite rates are accepted, and a 64-frame block must still complete at each one.
    for (double rate : {1e300, 1e-300}) {
        json taken;
        auto channel = open_on_channel(helper, kFixtures, "org.orvella.fixture.passthrough",
                                       {.max_frames = 64, .sample_rate = rate}, &taken);
        ASSERT_EQ(taken["ok"], true) << rate << " " << taken.dump();
        EXPECT_TRUE(BlockRunner(*channel).run(64)) << rate;
    }
    EXPECT_TRUE(helper.request({{"op", "ping"}}));
}

TEST(HelperInstances, PassthroughOnAChannelThenCloseStopsTheRenderThread) {
    HelperProcess helper(headless());
    json reply;
    auto channel = open_on_channel(helper, kFixtures, "org.orvella.fixture.passthrough", {.max_frames = 128}, &reply);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    // The latency word in the channel must match the latency in the reply.
    EXPECT_EQ(channel->load32(layout::latency_word), reply["latency"]);
    BlockRunner blocks(*channel);

    // For 50 blocks of 128 frames, each output plane must equal its input plane byte for byte.
    for (std::uint32_t block = 0; block < 50; ++block) {
        fill_signal(*channel, 2, block, 128);
        ASSERT_TRUE(blocks.run(128)) << block;
        ASSERT_EQ(std::memcmp(channel->output_plane(0).data(), channel->input_plane(0).data(), 128 * 4), 0) << block;
        ASSERT_EQ(std::memcmp(channel->output_plane(1).data(), channel->input_plane(1).data(), 128 * 4), 0) << block;
    }

    // The thread names itself when it starts, which may be after the reply to "open"; once it has
    // served a block the name is certainly there.
    bool named = false;
    // The expected name is "render " followed by the plugin's name cut at 15 bytes in all.
    for (const std::string& name : thread_names(helper.pid())) named |= name == "render Fixture ";
    EXPECT_TRUE(named);
    // After 50 blocks the running word is 1, the stats count 50 blocks, and the reply slot holds
    // the id of the last block the runner sent.
    EXPECT_EQ(channel->load32(layout::running_word), 1u);
    EXPECT_EQ(test::channel_stats(*channel).blocks, 50u);
    EXPECT_EQ(channel->load32(layout::reply_slot), blocks.last_id());

    ASSERT_TRUE(helper.request({{"op", "close"}, {"instance", reply["instance"]}}));
    // After close, one more block must time out within 300 ms without the done word moving,
    // showing that the render thread has stopped.
    const std::uint32_t done = channel->load32(layout::done_word);
    EXPECT_FALSE(blocks.run(128, 0, {}, std::nullopt, std::chrono::milliseconds(300)));
    EXPECT_EQ(channel->load32(layout::done_word), done);
}

// The same blocks through the same plugin, in this process and through the helper.
void expect_bit_identical(const std::string& path, const std::string& id, std::uint32_t planes) {
    // Runs the plugin through the helper and in this process with the same input and block sizes,
    // then compares the output planes byte for byte.
    HelperProcess helper(headless());
    const Header header{.max_frames = 256, .inputs = planes, .outputs = planes};
    json reply;
    auto channel = open_on_channel(helper, path, id, header, &reply);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    BlockRunner blocks(*channel);

    // The in-process unit gets the same format, path, id, sample rate and frame limit as the
    // channel, and is prepared before its first block.
    auto unit = FileUnit::open("clap", path, id, header.sample_rate, header.max_frames);
    ASSERT_TRUE(unit) << unit.error();
    auto insert = unit.value()->insert();
    ASSERT_TRUE(insert) << insert.error();
    insert.value()->prepare(header.sample_rate, header.max_frames);
    // The local buffer always has two channels. For a mono plugin the second channel is fed zeros,
    // and only the plugin's own planes are compared.
    AudioBuffer buffer(2, header.max_frames);

    // Short, one-frame and empty blocks are mixed in with full ones. Six rounds of these ten sizes
    // make 60 blocks, numbered round × 10 + b for the signal.
    const std::uint32_t sizes[] = {256, 256, 100, 1, 256, 37, 256, 256, 0, 256};
    bool changed = false;
    for (int round = 0; round < 6; ++round) {
        for (std::uint32_t b = 0; b < std::size(sizes); ++b) {
            const std::uint32_t frames = sizes[b];
            const std::uint32_t block = round * 10 + b;
            fill_signal(*channel, planes, block, frames);
            ASSERT_TRUE(blocks.run(frames));
            buffer.set_frames(frames);
            for (std::size_t c = 0; c < 2; ++c) {
                auto samples = buffer.channel_mut(c);
                for (std::size_t i = 0; i < frames; ++i) samples[i] = c < planes ? channel->input_plane(c)[i] : 0.0f;
            }
            insert.value()->process(buffer, 0, frames);
            for (std::size_t c = 0; c < planes; ++c) {
                ASSERT_EQ(std::memcmp(channel->output_plane(c).data(), buffer.channel(c).data(), frames * 4), 0)
                    << id << ", block " << block << ", channel " << c;
                // changed records whether any block altered its input. If the audio passed through
                // untouched, identical outputs would prove nothing.
                changed |= std::memcmp(channel->output_plane(c).data(), channel->input_plane(c).data(), frames * 4) != 0;
            }
        }
    }
    EXPECT_TRUE(changed) << id << " passed its input through unchanged; the comparison shows nothing";
}

TEST(HelperInstances, ZamAudioThroughAChannelIsBitIdenticalToInProcess) {
    // Skipped when either system plugin is absent.
    if (!exists(kZamStereo) || !exists(kZamMono)) GTEST_SKIP() << "zam-plugins is not installed";
    expect_bit_identical(kZamStereo, "com.zamaudio.ZamVerb", 2);
    expect_bit_identical(kZamMono, "com.zamaudio.ZamTube", 1);
}

TEST(HelperInstances, InstrumentRendersNotesSentAsChannelEvents) {
    HelperProcess helper(headless());
    json reply;
    auto channel =
        open_on_channel(helper, kFixtures, "org.orvella.fixture.instrument", {.max_frames = 128, .inputs = 0}, &reply);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    ASSERT_EQ(reply["isInstrument"], true);
    BlockRunner blocks(*channel);

    // A note-on at frame 64: the instrument outputs 0.25 on both planes from that frame on, and
    // silence before it.
    ASSERT_TRUE(blocks.run(128, 0, {{helper::kEventNoteOn, 64, 0, 60, 1.0}}));
    EXPECT_EQ(channel->output_plane(0)[63], 0.0f);
    EXPECT_EQ(channel->output_plane(0)[64], 0.25f);
    EXPECT_EQ(channel->output_plane(1)[127], 0.25f);

    ASSERT_TRUE(blocks.run(128));
    EXPECT_EQ(channel->output_plane(0)[0], 0.25f);  // held

    // A note-off at frame 10 ends the sound from that frame.
    ASSERT_TRUE(blocks.run(128, 0, {{helper::kEventNoteOff, 10, 0, 60, 0}}));
    EXPECT_EQ(channel->output_plane(0)[9], 0.25f);
    EXPECT_EQ(channel->output_plane(0)[10], 0.0f);
}

// A block flagged for all notes off ends held notes even on synthesizers whose reset leaves
// their voices sounding, in both note dialects.
TEST(HelperInstances, AllNotesOffFlagEndsHeldNotes) {
    for (const char* id : {"org.orvella.fixture.instrument-sticky", "org.orvella.fixture.instrument-midi-sticky"}) {
        SCOPED_TRACE(id);
        HelperProcess helper(headless());
        json reply;
        auto channel = open_on_channel(helper, kFixtures, id, {.max_frames = 128, .inputs = 0}, &reply);
        ASSERT_EQ(reply["ok"], true) << reply.dump();
        BlockRunner blocks(*channel);
        // Two held notes sum to 0.5. A block run with flag 1 must silence both planes from its
        // first frame, and the next plain block must stay silent.
        ASSERT_TRUE(blocks.run(128, 0, {{helper::kEventNoteOn, 0, 0, 60, 1.0}, {helper::kEventNoteOn, 0, 7, 72, 1.0}}));
        ASSERT_EQ(channel->output_plane(0)[127], 0.5f);
        ASSERT_TRUE(blocks.run(128, 1));
        for (std::uint32_t c = 0; c < 2; ++c) {
            EXPECT_EQ(channel->output_plane(c)[0], 0.0f);
            EXPECT_EQ(channel->output_plane(c)[127], 0.0f);
        }
        ASSERT_TRUE(blocks.run(128));
        EXPECT_EQ(channel->output_plane(0)[127], 0.0f);
    }
}

TEST(HelperFaults, APluginCrashingInProcessingEndsOnlyTheHelperAndLeavesNoCore) {
    HelperProcess helper(headless());
    ASSERT_TRUE(helper.request({{"op", "ping"}}));  // serving: the set-up has run
    // The helper must have set its core size limit to 0, both soft and hard, before it serves; the
    // limits are read from /proc/<pid>/limits.
    std::ifstream limits("/proc/" + std::to_string(helper.pid()) + "/limits");
    std::string line, core_limit;
    while (std::getline(limits, line))
        if (line.rfind("Max core file size", 0) == 0) core_limit = line;
    std::istringstream fields(core_limit.substr(std::strlen("Max core file size")));
    std::string soft, hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");

    json reply;
    auto channel = open_on_channel(helper, kFixtures, "org.orvella.fixture.crash", {.max_frames = 64}, &reply);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    // The block never completes because the plugin crashes. The helper is expected to die of
    // SIGSEGV, reported as 128 + the signal number.
    EXPECT_FALSE(BlockRunner(*channel).run(64, 0, {}, std::nullopt, std::chrono::seconds(2)));
    auto status = helper.wait_exit();
    ASSERT_TRUE(status);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_NE(*status, 0);  // the sanitizer reports the fault and exits
#else
    EXPECT_EQ(*status, 128 + SIGSEGV);
#endif
    // The helper shares this process's working folder, where a "core" pattern would put it.
    EXPECT_FALSE(std::filesystem::is_regular_file("core"));
    EXPECT_FALSE(std::filesystem::is_regular_file("core." + std::to_string(helper.pid())));
}

TEST(HelperFaults, APluginHangingInProcessingLeavesPingAnswering) {
    HelperProcess helper(headless());
    json reply;
    auto channel = open_on_channel(helper, kFixtures, "org.orvella.fixture.hang", {.max_frames = 64}, &reply);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    // The hung block times out after 500 ms, yet the helper still answers ping with its own pid.
    EXPECT_FALSE(BlockRunner(*channel).run(64, 0, {}, std::nullopt, std::chrono::milliseconds(500)));
    auto pong = helper.request({{"op", "ping"}}, std::chrono::seconds(10));
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)["pid"], helper.pid());
    // Other instances keep working beside the hung one.
    json other;
    // A second instance opens and renders while the first stays hung, so one stuck render thread
    // does not stall another.
    auto second = open_on_channel(helper, kFixtures, "org.orvella.fixture.passthrough", {.max_frames = 64}, &other);
    ASSERT_EQ(other["ok"], true) << other.dump();
    EXPECT_TRUE(BlockRunner(*second).run(64));
    helper.kill();  // closing the hung instance would wait for its render thread forever
}

}  // namespace
}  // namespace orvella
