#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "orvella/ipc/channel.h"
#include "orvella/ipc/layout.h"

namespace orvella::ipc {

// The request slot as read once per block: sixteen 32-bit words.
struct BlockRequest {
    std::uint32_t words[16];

    std::uint32_t block_id() const { return words[layout::kSlotBlockId]; }
    std::uint32_t frames() const { return words[layout::kSlotFrames]; }
    std::uint32_t flags() const { return words[layout::kSlotFlags]; }
    std::uint32_t event_count() const { return words[layout::kSlotEventCount]; }
};

// The render thread's side of a channel: the two halves of the block exchange (wait for the
// next block and read it; finish it) and the header words the thread looks at. It is the only
// writer of the helper-written fields of its channel. Nothing here allocates or locks.
class HelperPort {
public:
    explicit HelperPort(Channel channel) : channel_(std::move(channel)) {}

    const Channel& channel() const { return channel_; }

    // Stores 1 in the running word.
    void mark_running() const;
    bool closing() const;

    // Waits until the request word differs from last_seen or the deadline passes; the new
    // request value, or nothing at the deadline.
    std::optional<std::uint32_t> wait_for_block(std::uint32_t last_seen, std::uint64_t deadline_ns) const;
    BlockRequest read_request() const;
    // Copies the first min(count, capacity, 512) event records; returns how many.
    std::size_t copy_events(std::span<layout::EventRecord> into, std::uint32_t count) const;

    std::span<const float> input_plane(std::size_t i) const { return channel_.input_plane(i); }
    std::span<float> output_plane(std::size_t j) const { return channel_.output_plane(j); }

    // Writes the reply slot and the statistics, then publishes the block id in the done word
    // (release) and wakes every waiter on it.
    void finish_block(std::uint32_t block_id, std::uint64_t elapsed_ns) const;

private:
    Channel channel_;
};

}  // namespace orvella::ipc
