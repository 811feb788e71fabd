// Attaching a channel that the host created: every check and its message, in order.
#include "host_channel.h"
#include "ipc/channel.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace orvella::ipc {
namespace {

using Header = test::HostChannel::Header;
using test::HostChannel;

// Returns "attached" on success, so a comparison with an expected message fails with a readable
// value instead of a missing alternative.
std::string error_of(ChannelOrError&& result) {
    if (auto* message = std::get_if<std::string>(&result)) return *message;
    return "attached";
}

TEST(ChannelLayout, OffsetsAndTotals) {
    struct Case {
        std::uint32_t max_frames, inputs, outputs;
        std::size_t outputs_offset, total;
    };
    // Each plane block in the table takes four bytes per frame per plane, rounded up to 64. For
    // 100 frames and 3 inputs that is 1200 bytes, rounded to 1216; one output of 400 bytes rounds
    // to 448.
    const Case cases[] = {
        {512, 2, 2, 16832, 20928},
        {1, 0, 0, 12736, 12736},
        {1, 1, 0, 12800, 12800},
        {1, 0, 1, 12736, 12800},
        {8192, 8, 8, 12736 + 262144, 12736 + 2 * 262144},
        {100, 3, 1, 12736 + 1216, 12736 + 1216 + 448},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout::outputs_offset(c.max_frames, c.inputs), c.outputs_offset) << c.max_frames << " " << c.inputs;
        EXPECT_EQ(layout::total(c.max_frames, c.inputs, c.outputs), c.total) << c.max_frames << " " << c.outputs;
    }
}

// Attaching records the layout offsets and the header fields of a 512-frame, two-in, two-out
// channel whose object is exactly its layout total.
TEST(ChannelAttach, AttachesAnObjectOfExactlyTheLayoutsSize) {
    HostChannel host(Header{.max_frames = 512, .inputs = 2, .outputs = 2, .sample_rate = 44100.0});
    ASSERT_EQ(host.size(), 20928u);
    auto result = Channel::open(host.name());
    ASSERT_TRUE(std::holds_alternative<Channel>(result)) << error_of(std::move(result));
    const Channel& channel = std::get<Channel>(result);
    EXPECT_EQ(channel.region.name(), host.name());
    EXPECT_EQ(channel.region.len(), 20928u);
    // The events area starts right after the 448-byte header, the smallest size that gets past the
    // size check.
    EXPECT_EQ(channel.events_offset, 448u);
    EXPECT_EQ(channel.planes_offset, 12736u);
    EXPECT_EQ(channel.outputs_offset, 16832u);
    EXPECT_EQ(channel.total, 20928u);
    EXPECT_EQ(channel.sample_rate, 44100.0);
    EXPECT_EQ(channel.max_frames, 512u);
    EXPECT_EQ(channel.inputs, 2u);
    EXPECT_EQ(channel.outputs, 2u);

    // The name may go once the helper has attached; the mapping stays.
    host.unlink();
    host.store32(layout::request_word, 77);
    // A word written by the host after the unlink is seen through the helper's mapping, so the two
    // still share memory.
    EXPECT_EQ(*channel.word(layout::request_word), 77u);
}

TEST(ChannelAttach, RefusesBadHeadersWithTheirMessages) {
    struct Case {
        const char* what;
        Header header;
        std::optional<std::size_t> size;
        std::string message;
    };
    const std::string foreign = "the plugin bridge's memory is not a channel this helper understands";
    const std::string range = "the plugin bridge's layout is out of range";
    // Too little memory for the header is reported first. After that come a foreign magic or
    // version, then frames outside 1 to 8192 or more than 8 planes, then an object smaller than
    // its layout.
    const Case cases[] = {
        {"too small", Header{}, 447, "the plugin bridge's memory is too small"},
        {"wrong magic", Header{.magic = 0x4250564E}, std::nullopt, foreign},
        {"version 2", Header{.version = 2}, std::nullopt, foreign},
        {"version 0", Header{.version = 0}, std::nullopt, foreign},
        {"0 frames", Header{.max_frames = 0}, 1 << 20, range},
        {"8193 frames", Header{.max_frames = 8193}, 1 << 20, range},
        {"9 inputs", Header{.inputs = 9}, 1 << 20, range},
        {"9 outputs", Header{.outputs = 9}, 1 << 20, range},
        {"one byte short", Header{}, 20927, "the plugin bridge's memory is smaller than its layout"},
        {"header only", Header{}, 448, "the plugin bridge's memory is smaller than its layout"},
        // The checks run in order: a foreign magic is reported before an impossible layout.
        {"foreign and out of range", Header{.version = 3, .max_frames = 0}, std::nullopt, foreign},
    };
    for (const auto& c : cases) {
        // Without a size, the object is made the full size of its header's layout, so only the
        // header fault is tested.
        HostChannel host(c.header, c.size);
        EXPECT_EQ(error_of(Channel::open(host.name())), c.message) << c.what;
    }
}

TEST(ChannelAttach, ExtremesOfTheLayoutAttach) {
    // The smallest and largest accepted values: 1 and 8192 frames, 0 and 8 planes.
    for (const Header& header : {Header{.max_frames = 1, .inputs = 0, .outputs = 0},
                                 Header{.max_frames = 8192, .inputs = 8, .outputs = 8}}) {
        HostChannel host(header);
        auto result = Channel::open(host.name());
        EXPECT_TRUE(std::holds_alternative<Channel>(result)) << error_of(std::move(result));
    }
}

TEST(ChannelAttach, ReportsObjectsThatCannotBeOpenedOrHaveNoSize) {
    const std::string missing = HostChannel::unique_name();
    // The message carries the system's text for ENOENT followed by the raw error number.
    EXPECT_EQ(error_of(Channel::open(missing)),
              "cannot open shared memory " + missing + ": " + std::strerror(ENOENT) + " (os error 2)");

    HostChannel empty(Header{}, 0);
    // An object of size zero gets its own message.
    EXPECT_EQ(error_of(Channel::open(empty.name())), "shared memory " + empty.name() + " has no size");

    // The 13-character name has an embedded NUL and is refused with its own message.
    EXPECT_EQ(error_of(Channel::open(std::string("/orvella\0name", 13))), "a shared-memory name has a NUL in it");
}

TEST(ChannelAttach, MapsOnlyWhatTheLayoutNeeds) {
    // A large sparse object: mapping, touching and locking all of it would take its size in
    // memory; only the layout's bytes are taken.
    constexpr std::size_t huge = std::size_t{1} << 30;
    // Kept in an optional so that a host that cannot create the sparse object skips the test
    // instead of failing it.
    std::optional<HostChannel> host;
    try {
        host.emplace(Header{.max_frames = 64, .inputs = 1, .outputs = 1}, huge);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "cannot make a sparse object this large here: " << e.what();
    }
    auto result = Channel::open(host->name());
    ASSERT_TRUE(std::holds_alternative<Channel>(result)) << error_of(std::move(result));
    // The mapping is the layout's total for 64 frames, one input and one output, not the 1 GiB
    // object.
    EXPECT_EQ(std::get<Channel>(result).region.len(), layout::total(64, 1, 1));
}

TEST(ChannelAttach, KeepsTheHeaderAsItWasAtAttach) {
    HostChannel host(Header{.max_frames = 256, .inputs = 1, .outputs = 2, .sample_rate = 48000.0});
    auto result = Channel::open(host.name());
    ASSERT_TRUE(std::holds_alternative<Channel>(result));
    const Channel& channel = std::get<Channel>(result);
    // A host that rewrites its header afterwards changes nothing the helper uses.
    host.store32(layout::max_frames_offset, 8192);
    host.store32(layout::outputs_count_offset, 8);
    host.store_f64(layout::sample_rate_offset, -1.0);
    EXPECT_EQ(channel.max_frames, 256u);
    EXPECT_EQ(channel.outputs, 2u);
    EXPECT_EQ(channel.sample_rate, 48000.0);
    EXPECT_EQ(channel.total, layout::total(256, 1, 2));
}

TEST(ChannelAttach, DroppingTheChannelUnmapsIt) {
    HostChannel host(Header{});
    std::byte* addr = nullptr;
    std::size_t len = 0;
    {
        auto result = Channel::open(host.name());
        ASSERT_TRUE(std::holds_alternative<Channel>(result));
        // Address and length are kept so the range can be probed after the channel goes out of
        // scope.
        addr = std::get<Channel>(result).region.addr();
        len = std::get<Channel>(result).region.len();
    }
    // mincore fails with ENOMEM on a range that is no longer mapped.
    std::vector<unsigned char> pages((len + 4095) / 4096);
    EXPECT_NE(mincore(addr, len, pages.data()), 0);
    EXPECT_EQ(errno, ENOMEM);
}

TEST(ChannelWords, DoneAndLatencyWordsAndTheBlockPeriod) {
    HostChannel host(Header{.max_frames = 512, .sample_rate = 48000.0});
    host.store32(layout::done_word, 41);
    auto result = Channel::open(host.name());
    ASSERT_TRUE(std::holds_alternative<Channel>(result));
    Channel& channel = std::get<Channel>(result);
    // The done word can be read as set before attach.
    EXPECT_EQ(channel.done_word(), 41u);
    channel.store_latency(128);
    EXPECT_EQ(host.load32(layout::latency_word), 128u);
    // 512 frames at 48000 Hz take 10.666... ms, which gives 10,666,666 ns.
    EXPECT_EQ(channel.block_period_ns(), 10'666'666u);
}

TEST(ChannelWords, BlockPeriodOfNonsensicalRatesStaysInRange) {
    struct Case {
        double sample_rate;
        std::uint32_t max_frames;
        std::uint64_t period;
    };
    // The period is kept between 500,000 and 50,000,000 ns. 24 frames at 48 kHz hit the lower
    // bound exactly and 2400 frames the upper one. A rate of 0 lands on the upper bound, while
    // NaN, negative, infinite and huge rates land on the lower one.
    const Case cases[] = {
        {std::nan(""), 512, 500'000},   {0.0, 512, 50'000'000},  {-48000.0, 512, 500'000},
        {1e300, 512, 500'000},          {1.0, 8192, 50'000'000}, {std::numeric_limits<double>::infinity(), 1, 500'000},
        {48000.0, 24, 500'000},         {48000.0, 2400, 50'000'000},
    };
    for (const auto& c : cases) {
        // Only the rate and frame count are set, so the period depends on these two fields alone.
        Channel channel;
        channel.sample_rate = c.sample_rate;
        channel.max_frames = c.max_frames;
        EXPECT_EQ(channel.block_period_ns(), c.period) << c.sample_rate << " " << c.max_frames;
    }
}

}  // namespace
}  // namespace orvella::ipc
