// The soak run: one helper process serves several instances (Debian's ZAM plugins and fixture
// plugins, effects and an instrument) whose channels each get a steady stream of blocks, while
// the protocol keeps answering requests (pings, instances opened and closed, parameter and state
// requests). Every block must be acknowledged, every request answered, the helper's resident
// size must level off, and its standard error must stay empty.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel_blocks.h"
#include "helper_process.h"
#include "host_channel.h"

namespace orvella {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::BlockRunner;
using test::HelperProcess;
using test::HostChannel;

const std::string kFixtures = std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/fixture-plugins.clap";
constexpr std::uint32_t kFrames = 128;

std::chrono::seconds soak_length() {
    if (const char* text = std::getenv("ORVELLA_SOAK_SECONDS")) return std::chrono::seconds(std::max(1, std::atoi(text)));
    return 60s;
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Resident size of a process in KiB, from /proc; 0 when it cannot be read.
std::size_t resident_kib(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t pages = 0, resident = 0;
    if (!(statm >> pages >> resident)) return 0;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

json open_request(const std::string& path, const std::string& id) {
    return {{"op", "open"}, {"format", "clap"}, {"path", path}, {"pluginId", id}};
}

struct Plugin {
    std::string path;
    std::string id;
};

// One instance on a channel, fed blocks of a test tone by a thread of its own at about twice
// the real block rate, counting blocks and the ones not acknowledged in time.
class Stream {
public:
    Stream(HelperProcess& helper, const Plugin& plugin)
        : host_(std::make_unique<HostChannel>(HostChannel::Header{.max_frames = 512})) {
        json request = open_request(plugin.path, plugin.id);
        request["channel"] = host_->name();
        const auto reply = helper.request(request);
        host_->unlink();
        opened_ = reply && (*reply)["ok"] == true;
        if (opened_) number_ = (*reply)["instance"].get<std::uint64_t>();
    }
    ~Stream() { stop(); }

    bool opened() const { return opened_; }
    std::uint64_t number() const { return number_; }

    void start(const std::atomic<bool>& running) {
        thread_ = std::thread([this, &running] {
            BlockRunner runner(*host_);
            std::uint32_t block = 0;
            while (running.load()) {
                for (std::size_t c = 0; c < 2; ++c) {
                    auto plane = host_->input_plane(c);
                    for (std::uint32_t i = 0; i < kFrames; ++i)
                        plane[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 330.0 * (block * kFrames + i) / 48000.0));
                }
                ++block;
                if (runner.run(kFrames, 0, {}, std::nullopt, 10s)) {
                    acknowledged_.fetch_add(1);
                } else {
                    missed_.fetch_add(1);
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    void stop() {
        if (thread_.joinable()) thread_.join();
    }

    std::uint64_t acknowledged() const { return acknowledged_.load(); }
    std::uint64_t missed() const { return missed_.load(); }

private:
    std::unique_ptr<HostChannel> host_;
    bool opened_ = false;
    std::uint64_t number_ = 0;
    std::thread thread_;
    std::atomic<std::uint64_t> acknowledged_{0};
    std::atomic<std::uint64_t> missed_{0};
};

TEST(HelperSoak, ServesBlocksAndRequestsForAMinuteWithinSteadyMemory) {
    std::vector<Plugin> plugins = {{kFixtures, "org.orvella.fixture.gain"},
                                   {kFixtures, "org.orvella.fixture.instrument"},
                                   {kFixtures, "org.orvella.fixture.passthrough"}};
    for (const Plugin& zam : {Plugin{"/usr/lib/clap/ZamComp.clap", "com.zamaudio.ZamComp"},
                              Plugin{"/usr/lib/clap/ZamTube.clap", "com.zamaudio.ZamTube"},
                              Plugin{"/usr/lib/clap/ZamEQ2.clap", "com.zamaudio.ZamEQ2"}})
        if (exists(zam.path)) plugins.push_back(zam);

    HelperProcess helper(test::HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}});
    std::vector<std::unique_ptr<Stream>> streams;
    for (const Plugin& plugin : plugins) {
        streams.push_back(std::make_unique<Stream>(helper, plugin));
        ASSERT_TRUE(streams.back()->opened()) << plugin.id;
    }
    std::atomic<bool> running{true};
    for (auto& stream : streams) stream->start(running);

    const auto length = soak_length();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::size_t> resident;  // KiB, one sample a second
    auto next_sample = start;
    std::uint64_t requests = 0, unanswered = 0, opens_failed = 0;
    const auto ask = [&](const json& request) {
        ++requests;
        auto reply = helper.request(request, 10s);
        if (!reply) ++unanswered;
        return reply;
    };
    for (std::uint64_t round = 0; std::chrono::steady_clock::now() - start < length; ++round) {
        ask({{"op", "ping"}});
        // A further instance opened and closed again, without a channel and with its own state.
        const Plugin& extra = plugins[round % plugins.size()];
        if (auto opened = ask(open_request(extra.path, extra.id)); opened && (*opened)["ok"] == true) {
            const std::uint64_t number = (*opened)["instance"].get<std::uint64_t>();
            ask({{"op", "params"}, {"instance", number}});
            if (auto saved = ask({{"op", "save-state"}, {"instance", number}});
                saved && (*saved)["ok"] == true && (*saved).contains("state"))
                ask({{"op", "load-state"}, {"instance", number}, {"state", (*saved)["state"]}});
            ask({{"op", "close"}, {"instance", number}});
        } else {
            ++opens_failed;
        }
        // Requests to the streaming instances too.
        const std::uint64_t streaming = streams[round % streams.size()]->number();
        ask({{"op", "params"}, {"instance", streaming}});
        ask({{"op", "save-state"}, {"instance", streaming}});

        if (std::chrono::steady_clock::now() >= next_sample) {
            resident.push_back(resident_kib(helper.pid()));
            next_sample += 1s;
        }
        std::this_thread::sleep_for(5ms);
    }
    running = false;
    for (auto& stream : streams) stream->stop();

    std::uint64_t blocks = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        EXPECT_EQ(streams[i]->missed(), 0u) << plugins[i].id << ": blocks not acknowledged";
        EXPECT_GT(streams[i]->acknowledged(), 0u) << plugins[i].id;
        blocks += streams[i]->acknowledged();
    }
    EXPECT_EQ(unanswered, 0u) << "of " << requests << " requests";
    EXPECT_EQ(opens_failed, 0u);

    // Memory levels off: after the first quarter (plugins' first allocations, the allocator's
    // pools), the resident size may wander but not keep rising.
    ASSERT_GE(resident.size(), 4u);
    const std::size_t settled = resident[resident.size() / 4];
    const std::size_t last = resident.back();
    const std::size_t highest = *std::max_element(resident.begin(), resident.end());
    constexpr std::size_t allowance_kib = 2 * 1024;
    EXPECT_LE(last, settled + allowance_kib) << "resident KiB rose from " << settled << " to " << last;

    ASSERT_TRUE(helper.request({{"op", "ping"}}));
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
    EXPECT_EQ(helper.error_text(), "") << "the helper logged during the soak";

    std::printf("soak: %lld s, %zu instances, %llu blocks, %llu requests, resident KiB first %zu, settled %zu, "
                "highest %zu, last %zu\n",
                static_cast<long long>(length.count()), streams.size(), static_cast<unsigned long long>(blocks),
                static_cast<unsigned long long>(requests), resident.front(), settled, highest, last);
}

}  // namespace
}  // namespace orvella
