#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "orvella/ipc/layout.h"

namespace orvella::test {

// The header a host writes into a fresh channel. object_bytes 0 sizes the object to the
// layout's total; tests of hostile headers set any field to anything.
struct ChannelShape {
    std::uint32_t max_frames = 512;
    std::uint32_t inputs = 2;
    std::uint32_t outputs = 2;
    double sample_rate = 48000.0;
    std::uint32_t magic = ipc::layout::kMagic;
    std::uint32_t version = ipc::layout::kVersion;
    std::size_t object_bytes = 0;
};

// The channel's statistics as the helper leaves them.
struct ChannelStats {
    std::uint64_t blocks = 0;
    std::uint64_t last_ns = 0;
    std::uint64_t total_ns = 0;
    std::uint64_t longest_ns = 0;
};

// The host application's side of one channel: creates the object exclusively with mode 0600,
// sizes and maps it, writes the header with the request word equal to the done word, hands
// blocks over and waits for them. Unlinks the name when told to (after "open" was answered) or,
// at the latest, when it goes away.
class HostChannel {
public:
    // A fresh channel under a name unique to this process; nullptr (and the reason in *error)
    // when the object cannot be created.
    static std::unique_ptr<HostChannel> create(const ChannelShape& shape, std::string* error = nullptr);
    static std::string unique_name(std::string_view stem = "ov-test");

    ~HostChannel();
    HostChannel(const HostChannel&) = delete;
    HostChannel& operator=(const HostChannel&) = delete;

    const std::string& name() const { return name_; }
    const ChannelShape& shape() const { return shape_; }
    void unlink();

    std::span<float> input(std::size_t plane);
    std::span<const float> output(std::size_t plane) const;
    // Writes the block's event records (at most 512 are written; the count in the slot may say
    // otherwise through run_block's event_count).
    void write_events(std::span<const ipc::layout::EventRecord> events);

    // Hands a block over (new block id, frames, flags, event count; a new request word value;
    // the shared wake) and waits until the done word shows its id. False on timeout.
    bool run_block(std::uint32_t frames, std::uint32_t flags = 0, std::uint32_t event_count = 0,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Hands a block over without waiting; returns its id.
    std::uint32_t hand_over(std::uint32_t frames, std::uint32_t flags = 0, std::uint32_t event_count = 0);
    bool wait_done(std::uint32_t block_id, std::chrono::milliseconds timeout);
    // Changes the request word without a new slot (to show that the request word is the trigger).
    void bump_request_word();

    std::uint32_t done_word() const;
    std::uint32_t running_word() const;
    std::uint32_t latency_word() const;
    std::uint32_t reply_block_id() const;
    std::uint32_t reply_status() const;
    ChannelStats stats() const;
    void set_closing(std::uint32_t value);

    std::byte* base() const { return base_; }
    std::size_t mapped_bytes() const { return mapped_; }

private:
    HostChannel(std::string name, ChannelShape shape, std::byte* base, std::size_t mapped);
    std::uint32_t* word(std::size_t offset) const;
    std::uint64_t* counter(std::size_t offset) const;

    std::string name_;
    ChannelShape shape_;
    std::byte* base_;
    std::size_t mapped_;
    ipc::layout::Extent extent_;
    bool linked_ = true;
    std::uint32_t request_value_ = 0;
    std::uint32_t next_block_id_ = 1;
};

}  // namespace orvella::test
