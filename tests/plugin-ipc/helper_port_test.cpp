// The render side of a channel: reading a handed-over block and answering it.
#include "host_channel.h"
#include "ipc/helper_port.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>

namespace orvella::ipc {
namespace {

using Header = test::HostChannel::Header;
using test::HostChannel;

// Throws the attach message instead of returning, so a test that cannot attach fails with the
// reason.
HelperPort attach(const HostChannel& host) {
    auto result = Channel::open(host.name());
    if (auto* message = std::get_if<std::string>(&result)) throw std::runtime_error(*message);
    return HelperPort(std::move(std::get<Channel>(result)));
}

// An absolute monotonic deadline, ms milliseconds from now.
std::uint64_t in_ms(int ms) { return platform::monotonic_ns() + static_cast<std::uint64_t>(ms) * 1'000'000; }

TEST(HelperPort, ReadsTheBlockAndAnswersIt) {
    HostChannel host(Header{.max_frames = 64, .inputs = 2, .outputs = 2});
    HelperPort port = attach(host);
    // Marking the port running sets the running word to 1.
    port.mark_running();
    EXPECT_EQ(host.load32(layout::running_word), 1u);

    for (std::size_t i = 0; i < 64; ++i) {
        host.input_plane(0)[i] = static_cast<float>(i);
        host.input_plane(1)[i] = -static_cast<float>(i);
    }
    // Fills the reply slot with a pattern beforehand, so the zeros checked later prove that
    // finishing a block writes the whole slot.
    std::memset(host.base() + layout::reply_slot, 0xAB, 64);
    // Taken before the hand-over, so the waiter can see the request word change.
    const std::uint32_t last_seen = port.request_word();
    // Hands over block 9 of 48 frames with flag 1 and two events.
    host.hand_over(9, 48, 1, {{1, 3, 42, 0, 0.25}, {2, 5, 1, 60, 0.5}});

    const auto value = port.wait_for_request(last_seen, in_ms(30'000));
    ASSERT_TRUE(value);
    EXPECT_NE(*value, last_seen);
    const RequestSlot slot = port.read_request_slot();
    EXPECT_EQ(slot.block_id, 9u);
    EXPECT_EQ(slot.frames, 48u);
    EXPECT_EQ(slot.flags, 1u);
    EXPECT_EQ(slot.event_count, 2u);

    std::array<EventRecord, layout::max_events> records{};
    // Copies only the count the slot reports.
    ASSERT_EQ(port.copy_events(records, slot.event_count), 2u);
    EXPECT_EQ(records[0].kind, 1u);
    EXPECT_EQ(records[0].frame, 3u);
    EXPECT_EQ(records[0].data, 42u);
    EXPECT_EQ(records[0].value, 0.25);
    EXPECT_EQ(records[1].key, 60u);
    EXPECT_EQ(records[1].value, 0.5);

    EXPECT_EQ(port.input_plane(1)[10], -10.0f);
    port.output_plane(0)[5] = 1.5f;
    port.output_plane(1)[63] = -2.5f;

    port.finish_block(9, 1234);
    // Finishing twice adds to the statistics: two blocks, total 1234 + 99 = 1333 ns, longest 1234
    // ns, last 99 ns.
    port.finish_block(9, 99);
    EXPECT_TRUE(host.wait_done(9));
    EXPECT_EQ(host.output_plane(0)[5], 1.5f);
    EXPECT_EQ(host.output_plane(1)[63], -2.5f);
    EXPECT_EQ(host.load32(layout::reply_slot), 9u);
    // Only the block id is nonzero in the reply slot; every later word is cleared.
    EXPECT_EQ(host.load32(layout::reply_slot + 4), 0u);
    for (std::size_t offset = 8; offset < 64; offset += 4) EXPECT_EQ(host.load32(layout::reply_slot + offset), 0u);
    EXPECT_EQ(host.load64(layout::blocks_finished), 2u);
    EXPECT_EQ(host.load64(layout::last_block_ns), 99u);
    EXPECT_EQ(host.load64(layout::total_block_ns), 1333u);
    EXPECT_EQ(host.load64(layout::longest_block_ns), 1234u);
}

TEST(HelperPort, PlanesPastTheCountsAreEmpty) {
    HostChannel host(Header{.max_frames = 32, .inputs = 1, .outputs = 0});
    HelperPort port = attach(host);
    // A plane holds max_frames samples; indices at or past the counts give empty spans.
    EXPECT_EQ(port.input_plane(0).size(), 32u);
    EXPECT_TRUE(port.input_plane(1).empty());
    EXPECT_TRUE(port.output_plane(0).empty());
}

TEST(HelperPort, EventCountsAreCutTo512) {
    HostChannel host(Header{});
    HelperPort port = attach(host);
    // The hand-over claims 100,000 events.
    host.hand_over(1, 16, 0, {}, 100'000);
    std::array<EventRecord, layout::max_events> records{};
    // The claimed count is cut to 512.
    EXPECT_EQ(port.copy_events(records, port.read_request_slot().event_count), 512u);
    std::array<EventRecord, 3> few{};
    // The copy is also bounded by the destination, here 3 records.
    EXPECT_EQ(port.copy_events(few, 512), 3u);
}

TEST(HelperPort, SeesTheClosingWord) {
    HostChannel host(Header{});
    HelperPort port = attach(host);
    EXPECT_FALSE(port.closing());
    // Any nonzero closing word counts as closing.
    host.store32(layout::closing_word, 5);
    EXPECT_TRUE(port.closing());
}

TEST(HelperPort, ServesBlocksFromAnotherThreadUntilClosed) {
    HostChannel host(Header{.max_frames = 16, .inputs = 1, .outputs = 1});
    HelperPort port = attach(host);
    // Taken before the thread starts, so a block handed over at once is not mistaken for old.
    const std::uint32_t first_seen = port.request_word();
    std::thread render([&port, first_seen] {
        std::uint32_t last_seen = first_seen;
        for (;;) {
            // The 100 ms timeout lets the loop check the closing word while no block arrives.
            const auto value = port.wait_for_request(last_seen, in_ms(100));
            if (!value) {
                if (port.closing()) return;
                continue;
            }
            last_seen = *value;
            const RequestSlot slot = port.read_request_slot();
            // Doubling the first input sample lets the host check that each block's own data was
            // answered.
            port.output_plane(0)[0] = port.input_plane(0)[0] * 2.0f;
            port.finish_block(slot.block_id, 1);
        }
    });
    for (std::uint32_t block = 1; block <= 200; ++block) {
        host.input_plane(0)[0] = static_cast<float>(block);
        host.hand_over(block, 16, 0, {});
        // The host waits for each block before writing the next, so the two threads take turns.
        ASSERT_TRUE(host.wait_done(block));
        ASSERT_EQ(host.output_plane(0)[0], 2.0f * static_cast<float>(block));
    }
    // Once closing is set, the next timed-out wait ends the thread.
    host.store32(layout::closing_word, 1);
    render.join();
    // Every one of the 200 blocks was finished exactly once.
    EXPECT_EQ(host.load64(layout::blocks_finished), 200u);
}

}  // namespace
}  // namespace orvella::ipc
