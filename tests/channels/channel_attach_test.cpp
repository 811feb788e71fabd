// Attaching a channel: the layout's arithmetic, and every refusal with its message, from real
// shared-memory objects created the way the host application creates them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "host_channel.h"
#include "orvella/ipc/channel.h"
#include "orvella/ipc/layout.h"

namespace orvella {
namespace {

using ipc::Channel;
using test::ChannelShape;
using test::HostChannel;
namespace layout = ipc::layout;

// Planes begin at 12736, after the 448-byte header and the event area. A one-frame plane takes 64
// bytes, so one input moves the outputs to 12800. At 512 frames a plane is 512 × 4 = 2048 bytes:
// 12736 + 2 × 2048 = 16832 is where the outputs start, and adding 2 × 2048 more gives a total of
// 20928.
TEST(ChannelLayout, OffsetsAndTotals) {
    EXPECT_EQ(layout::extent(512, 2, 2).outputs_offset, 16832u);
    EXPECT_EQ(layout::extent(512, 2, 2).total, 20928u);
    EXPECT_EQ(layout::extent(1, 0, 0).outputs_offset, 12736u);
    EXPECT_EQ(layout::extent(1, 1, 0).outputs_offset, 12800u);
    EXPECT_EQ(layout::extent(1, 1, 1).total, 12864u);
}

TEST(ChannelAttach, TakesTheHeaderOfAValidChannel) {
    ChannelShape shape;
    shape.max_frames = 256;
    shape.inputs = 1;
    shape.outputs = 2;
    shape.sample_rate = 44100.0;
    // HostChannel creates a named shared-memory object sized and headed as the shape says, and
    // Channel::open attaches to it by name.
    auto host = HostChannel::create(shape);
    ASSERT_TRUE(host);
    auto attached = Channel::open(host->name());
    ASSERT_TRUE(attached.channel) << attached.error;
    const Channel& channel = *attached.channel;
    EXPECT_EQ(channel.max_frames(), 256u);
    EXPECT_EQ(channel.inputs(), 1u);
    EXPECT_EQ(channel.outputs(), 2u);
    EXPECT_EQ(channel.sample_rate(), 44100.0);
    // The offsets come from the header's counts, through the same layout function the test calls.
    EXPECT_EQ(channel.events_offset(), 448u);
    EXPECT_EQ(channel.planes_offset(), 12736u);
    EXPECT_EQ(channel.outputs_offset(), layout::extent(256, 1, 2).outputs_offset);
    EXPECT_EQ(channel.total(), layout::extent(256, 1, 2).total);
    // Planes past the count come back empty rather than failing: index 1 with one input, and index
    // 2 with two outputs.
    EXPECT_EQ(channel.input_plane(0).size(), 256u);
    EXPECT_TRUE(channel.input_plane(1).empty());
    EXPECT_EQ(channel.output_plane(1).size(), 256u);
    EXPECT_TRUE(channel.output_plane(2).empty());

    // The mapping is shared: what the host writes the helper sees, and the other way round.
    host->input(0)[3] = 0.75f;
    EXPECT_EQ(channel.input_plane(0)[3], 0.75f);
    channel.write_latency(64);
    EXPECT_EQ(host->latency_word(), 64u);
    // The name may go once the helper has attached; the mapping stays.
    host->unlink();
    host->input(0)[4] = -1.0f;
    EXPECT_EQ(channel.input_plane(0)[4], -1.0f);
}

TEST(ChannelAttach, ObjectOfExactlyTheTotalAttachesAndOneByteLessDoesNot) {
    ChannelShape shape;
    // The default shape is 512 frames with two inputs and two outputs, so the object is made
    // exactly 20928 bytes, and then one byte less.
    shape.object_bytes = layout::extent(512, 2, 2).total;
    auto exact = HostChannel::create(shape);
    ASSERT_TRUE(exact);
    EXPECT_TRUE(Channel::open(exact->name()).channel);

    shape.object_bytes -= 1;
    auto short_one = HostChannel::create(shape);
    ASSERT_TRUE(short_one);
    auto attached = Channel::open(short_one->name());
    EXPECT_FALSE(attached.channel);
    EXPECT_EQ(attached.error, "the plugin bridge's memory is smaller than its layout");
}

// One refusal case: a label, a header spoiled in one or two fields, and the exact message
// expected.
struct HostileHeader {
    const char* what;
    ChannelShape shape;
    const char* message;
};

// Starts from the valid default shape and lets the lambda spoil it.
ChannelShape with(void (*edit)(ChannelShape&)) {
    ChannelShape shape;
    edit(shape);
    return shape;
}

TEST(ChannelAttach, RefusesEveryHostileHeaderFieldWithItsMessage) {
    const char* not_understood = "the plugin bridge's memory is not a channel this helper understands";
    const char* out_of_range = "the plugin bridge's layout is out of range";
    // A wrong magic or version reads as a channel of another kind. Frames must be 1 to 8192 and
    // each plane count at most 8, and huge values must not wrap the size arithmetic into a small
    // total. Below 448 bytes the header does not fit; exactly 448 bytes holds the header but not
    // the layout.
    const HostileHeader cases[] = {
        {"wrong magic", with([](ChannelShape& s) { s.magic = 0x42505630; }), not_understood},
        {"version 2", with([](ChannelShape& s) { s.version = 2; }), not_understood},
        {"version 0", with([](ChannelShape& s) { s.version = 0; }), not_understood},
        {"0 frames", with([](ChannelShape& s) { s.max_frames = 0; }), out_of_range},
        {"8193 frames", with([](ChannelShape& s) { s.max_frames = 8193; }), out_of_range},
        {"huge frames", with([](ChannelShape& s) { s.max_frames = 0xFFFFFFFF; }), out_of_range},
        {"9 inputs", with([](ChannelShape& s) { s.inputs = 9; }), out_of_range},
        {"9 outputs", with([](ChannelShape& s) { s.outputs = 9; }), out_of_range},
        {"huge outputs", with([](ChannelShape& s) { s.outputs = 0x80000000; }), out_of_range},
        {"smaller than the header", with([](ChannelShape& s) { s.object_bytes = 447; }),
         "the plugin bridge's memory is too small"},
        {"header only", with([](ChannelShape& s) { s.object_bytes = 448; }),
         "the plugin bridge's memory is smaller than its layout"},
        // Checks run in order: the magic is looked at before the counts.
        {"wrong magic and range", with([](ChannelShape& s) { s.magic = 0, s.max_frames = 0; }), not_understood},
    };
    for (const HostileHeader& c : cases) {
        auto host = HostChannel::create(c.shape);
        ASSERT_TRUE(host) << c.what;
        auto attached = Channel::open(host->name());
        EXPECT_FALSE(attached.channel) << c.what;
        EXPECT_EQ(attached.error, c.message) << c.what;
    }
}

TEST(ChannelAttach, MapsOnlyTheLayoutOfAHugeObject) {
    // A sparse 1 GiB object: refusing a bad one, or attaching a good one, must not page in or
    // lock the whole object.
    ChannelShape shape;
    // The object is 1 << 30 bytes but sparse, so creating it does not take that much memory.
    shape.object_bytes = std::size_t{1} << 30;
    auto good = HostChannel::create(shape);
    ASSERT_TRUE(good);
    auto attached = Channel::open(good->name());
    ASSERT_TRUE(attached.channel) << attached.error;
    // The mapping covers only the layout's 20928 bytes, not the object's full size.
    EXPECT_EQ(attached.channel->region().len(), layout::extent(512, 2, 2).total);

    // A bad version must be refused from the header alone.
    shape.version = 7;
    auto bad = HostChannel::create(shape);
    ASSERT_TRUE(bad);
    EXPECT_EQ(Channel::open(bad->name()).error, "the plugin bridge's memory is not a channel this helper understands");
}

TEST(ChannelAttach, NamesThatAreNotChannels) {
    const std::string missing = HostChannel::unique_name("ov-missing");
    // OS failures carry the name, the system's text and the errno value. A name with an embedded
    // NUL is refused with its own message, while a second slash gets the OS's Invalid argument.
    EXPECT_EQ(Channel::open(missing).error,
              "cannot open shared memory " + missing + ": No such file or directory (os error 2)");
    EXPECT_EQ(Channel::open(std::string("/ov\0x", 5)).error, "a shared-memory name has a NUL in it");
    EXPECT_EQ(Channel::open("/a/b").error, "cannot open shared memory /a/b: Invalid argument (os error 22)");

    // An object of size 0.
    const std::string empty = HostChannel::unique_name("ov-empty");
    // O_EXCL guarantees the object is new and has never been sized. No HostChannel owns it, so it
    // is unlinked by hand at the end.
    const int fd = shm_open(empty.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(Channel::open(empty).error, "shared memory " + empty + " has no size");
    shm_unlink(empty.c_str());
}

}  // namespace
}  // namespace orvella
