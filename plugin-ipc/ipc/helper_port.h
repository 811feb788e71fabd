#pragma once

#include "ipc/channel.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvella::ipc {

// The render thread's side of a channel: waiting for the host's next block, reading it, and
// finishing it. Owns the channel (and so its mapping) for the thread's whole life. Nothing
// here allocates, locks or makes a system call other than the kernel wait and wake.
class HelperPort {
public:
    explicit HelperPort(Channel channel) : channel_(std::move(channel)) {}

    const Channel& channel() const { return channel_; }

    // The request word, read with acquire ordering.
    std::uint32_t request_word() const;
    // Whether the host asked the render thread to end.
    bool closing() const;
    // Marks the render thread as started.
    void mark_running();

    // Waits until the request word differs from last_seen, spinning briefly and then sleeping
    // in the kernel, or until the monotonic clock reaches deadline_ns. Returns the new value.
    std::optional<std::uint32_t> wait_for_request(std::uint32_t last_seen, std::uint64_t deadline_ns);

    // The request slot, read word by word once.
    RequestSlot read_request_slot() const;
    // Copies the first min(count, 512, records.size()) event records; returns how many.
    std::size_t copy_events(std::span<EventRecord> records, std::uint32_t count) const;

    // The first maximum-frames samples of a plane; empty past the channel's plane count.
    std::span<const float> input_plane(std::size_t index) const;
    std::span<float> output_plane(std::size_t index);

    // Answers the block: the reply slot, the statistics, then the done word (release ordering,
    // after everything else), then wakes every waiter on the done word.
    void finish_block(std::uint32_t block_id, std::uint64_t elapsed_ns);

private:
    Channel channel_;
};

}  // namespace orvella::ipc
