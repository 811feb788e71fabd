#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "host_channel.h"

namespace orvella::test {

// The helper-written statistics of a channel.
struct ChannelStats {
    std::uint64_t blocks = 0;      // blocks finished
    std::uint64_t last_ns = 0;     // duration of the last block
    std::uint64_t total_ns = 0;    // sum of all durations
    std::uint64_t longest_ns = 0;  // longest duration
};

inline ChannelStats channel_stats(const HostChannel& channel) {
    return {channel.load64(208), channel.load64(216), channel.load64(224), channel.load64(232)};
}

// Hands a host's blocks over one at a time with ids 1, 2, 3, ... and waits for each.
class BlockRunner {
public:
    explicit BlockRunner(HostChannel& channel) : channel_(channel) {}

    // Hands the next block over and waits until the done word shows its id; false on timeout.
    bool run(std::uint32_t frames, std::uint32_t flags = 0, const std::vector<HostChannel::Event>& events = {},
             std::optional<std::uint32_t> event_count = std::nullopt,
             std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        channel_.hand_over(++last_id_, frames, flags, events, event_count);
        return channel_.wait_done(last_id_, timeout);
    }

    std::uint32_t last_id() const { return last_id_; }

private:
    HostChannel& channel_;
    std::uint32_t last_id_ = 0;
};

}  // namespace orvella::test
