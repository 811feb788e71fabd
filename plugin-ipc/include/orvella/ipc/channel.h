#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvella/ipc/layout.h"
#include "orvella/ipc/shm.h"

namespace orvella::ipc {

class Channel;
struct ChannelOrError;

// An attached "OVPB" channel: the mapping plus one snapshot of its header, taken at attach and
// never read again, so a host that rewrites the header later cannot change the layout the helper
// works with. Only the layout's total is mapped, touched and locked.
class Channel {
public:
    // Attaches the named shared-memory object; every failure leaves nothing mapped.
    static ChannelOrError open(std::string_view name);

    const Region& region() const { return region_; }
    std::size_t events_offset() const { return layout::kEventsOffset; }
    std::size_t planes_offset() const { return layout::kPlanesOffset; }
    std::size_t outputs_offset() const { return outputs_offset_; }
    std::size_t total() const { return total_; }
    double sample_rate() const { return sample_rate_; }
    std::uint32_t max_frames() const { return max_frames_; }
    std::uint32_t inputs() const { return inputs_; }
    std::uint32_t outputs() const { return outputs_; }

    // The first max_frames samples of plane i; empty when there is no such plane.
    std::span<const float> input_plane(std::size_t i) const;
    std::span<float> output_plane(std::size_t j) const;

    // The 32-bit header word at a layout offset (for atomic access through std::atomic_ref).
    std::uint32_t* word(std::size_t offset) const;
    std::uint64_t* counter(std::size_t offset) const;

    std::uint32_t done_word() const;
    void write_latency(std::uint32_t frames) const;

private:
    Channel(Region region, std::size_t outputs_offset, std::size_t total, double sample_rate, std::uint32_t max_frames,
            std::uint32_t inputs, std::uint32_t outputs);

    Region region_;
    std::size_t outputs_offset_ = 0;
    std::size_t total_ = 0;
    double sample_rate_ = 0;
    std::uint32_t max_frames_ = 0;
    std::uint32_t inputs_ = 0;
    std::uint32_t outputs_ = 0;
};

// A channel or the message saying why it could not be attached.
struct ChannelOrError {
    std::optional<Channel> channel;
    std::string error;
};

}  // namespace orvella::ipc
