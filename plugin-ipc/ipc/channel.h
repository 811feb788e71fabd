#pragma once

#include "ipc/channel_layout.h"
#include "ipc/shm.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace orvella::ipc {

class Channel;

// An attached channel, or the message saying why it could not be attached.
using ChannelOrError = std::variant<Channel, std::string>;

// A shared-memory channel that the host application created, attached by the helper. The
// header was checked and copied once at attach; nothing here reads it again, so a host that
// rewrites its header later cannot change the sizes the helper works with.
class Channel {
public:
    // Attaches the named object. On failure nothing stays mapped or open.
    static ChannelOrError open(std::string_view name);

    Region region;
    std::size_t events_offset = layout::events_offset;
    std::size_t planes_offset = layout::planes_offset;
    std::size_t outputs_offset = 0;
    std::size_t total = 0;
    double sample_rate = 0.0;  // as the host wrote it, without any range test
    std::uint32_t max_frames = 0;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;

    // The helper-written words that the instance sets up before its render thread starts.
    std::uint32_t done_word() const;
    void store_latency(std::uint32_t frames);

    // One block's duration at the channel's rate in nanoseconds, kept within 0.5..50 ms so a
    // nonsensical header cannot ask the scheduler for nonsense.
    std::uint64_t block_period_ns() const;

    // The 32-bit word at a layout offset, for atomic access.
    std::uint32_t* word(std::size_t offset) const;
};

}  // namespace orvella::ipc
