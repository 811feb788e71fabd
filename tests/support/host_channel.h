#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvella::test {

// The host application's side of a shared-memory channel, for tests: creates the object
// exclusively with mode 0600, writes the header, hands blocks over through the request word
// and waits on the done word, as the host application does. Unlinks the name (unless already
// done) and unmaps at destruction.
class HostChannel {
public:
    struct Header {
        std::uint32_t magic = 0x4250564F;  // "OVPB"
        std::uint32_t version = 1;
        std::uint32_t max_frames = 512;
        std::uint32_t inputs = 2;
        std::uint32_t outputs = 2;
        double sample_rate = 48000.0;
    };

    struct Event {
        std::uint32_t kind = 0;
        std::uint32_t frame = 0;
        std::uint32_t data = 0;
        std::uint32_t key = 0;
        double value = 0.0;
    };

    // A name no other test uses at the same time.
    static std::string unique_name();

    // Creates the object with the given size (none: the layout's total for the header) and
    // writes the header. Throws std::runtime_error when the object cannot be made.
    explicit HostChannel(const Header& header, std::optional<std::size_t> size = std::nullopt);
    ~HostChannel();
    HostChannel(const HostChannel&) = delete;
    HostChannel& operator=(const HostChannel&) = delete;

    const std::string& name() const { return name_; }
    std::size_t size() const { return size_; }
    std::byte* base() const { return base_; }
    void unlink();

    std::uint32_t load32(std::size_t offset) const;
    void store32(std::size_t offset, std::uint32_t value);
    std::uint64_t load64(std::size_t offset) const;
    void store_f64(std::size_t offset, double value);

    std::span<float> input_plane(std::size_t index);
    std::span<const float> output_plane(std::size_t index) const;

    // Writes the events and the request slot, changes the request word and wakes its waiters.
    void hand_over(std::uint32_t block_id, std::uint32_t frames, std::uint32_t flags,
                   const std::vector<Event>& events, std::optional<std::uint32_t> event_count = std::nullopt);
    // Waits until the done word equals block_id; false on timeout.
    bool wait_done(std::uint32_t block_id, std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    Header header_;
    std::string name_;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    std::byte* base_ = nullptr;
    bool linked_ = false;
    std::uint32_t request_value_ = 0;
};

}  // namespace orvella::test
