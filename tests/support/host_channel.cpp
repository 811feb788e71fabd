#include "host_channel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "orvella/ipc/wait.h"
#include "orvella/platform/mach_time.h"
#include "orvella/platform/ulock.h"

namespace orvella::test {

namespace layout = ipc::layout;

std::string HostChannel::unique_name(std::string_view stem) {
    static std::atomic<unsigned> counter{0};
    return "/" + std::string(stem) + "-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
           std::to_string(platform::uptime_raw_ns() % 1000000);
}

std::unique_ptr<HostChannel> HostChannel::create(const ChannelShape& shape, std::string* error) {
    const std::string name = unique_name();
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        if (error) *error = "shm_open: " + std::string(std::strerror(errno));
        return nullptr;
    }
    const layout::Extent extent = layout::extent(std::min(shape.max_frames, layout::kMaxFramesLimit),
                                                 std::min(shape.inputs, layout::kMaxPlanes),
                                                 std::min(shape.outputs, layout::kMaxPlanes));
    const std::size_t bytes = shape.object_bytes ? shape.object_bytes : extent.total;
    void* addr = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        addr = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int saved = errno;
    close(fd);
    if (addr == MAP_FAILED) {
        shm_unlink(name.c_str());
        if (error) *error = "ftruncate/mmap: " + std::string(std::strerror(saved));
        return nullptr;
    }
    auto* base = static_cast<std::byte*>(addr);
    auto put32 = [&](std::size_t offset, std::uint32_t v) {
        if (offset + 4 <= bytes) std::memcpy(base + offset, &v, 4);
    };
    put32(layout::kMagicOffset, shape.magic);
    put32(layout::kVersionOffset, shape.version);
    put32(layout::kMaxFramesOffset, shape.max_frames);
    put32(layout::kInputsOffset, shape.inputs);
    put32(layout::kOutputsOffset, shape.outputs);
    if (layout::kSampleRateOffset + 8 <= bytes) std::memcpy(base + layout::kSampleRateOffset, &shape.sample_rate, 8);
    // A fresh object is zero: the request word already equals the done word.
    auto channel = std::unique_ptr<HostChannel>(new HostChannel(name, shape, base, bytes));
    channel->extent_ = extent;
    return channel;
}

HostChannel::HostChannel(std::string name, ChannelShape shape, std::byte* base, std::size_t mapped)
    : name_(std::move(name)), shape_(shape), base_(base), mapped_(mapped), extent_{} {}

HostChannel::~HostChannel() {
    unlink();
    munmap(base_, mapped_);
}

void HostChannel::unlink() {
    if (linked_) shm_unlink(name_.c_str());
    linked_ = false;
}

std::uint32_t* HostChannel::word(std::size_t offset) const { return reinterpret_cast<std::uint32_t*>(base_ + offset); }
std::uint64_t* HostChannel::counter(std::size_t offset) const { return reinterpret_cast<std::uint64_t*>(base_ + offset); }

std::span<float> HostChannel::input(std::size_t plane) {
    if (plane >= shape_.inputs) return {};
    return {reinterpret_cast<float*>(base_ + layout::kPlanesOffset) + plane * shape_.max_frames, shape_.max_frames};
}

std::span<const float> HostChannel::output(std::size_t plane) const {
    if (plane >= shape_.outputs) return {};
    return {reinterpret_cast<const float*>(base_ + extent_.outputs_offset) + plane * shape_.max_frames, shape_.max_frames};
}

void HostChannel::write_events(std::span<const layout::EventRecord> events) {
    const std::size_t n = std::min(events.size(), layout::kMaxEvents);
    std::memcpy(base_ + layout::kEventsOffset, events.data(), n * sizeof(layout::EventRecord));
}

std::uint32_t HostChannel::hand_over(std::uint32_t frames, std::uint32_t flags, std::uint32_t event_count) {
    const std::uint32_t id = next_block_id_++;
    volatile std::uint32_t* slot = word(layout::kRequestSlot);
    slot[layout::kSlotBlockId] = id;
    slot[layout::kSlotFrames] = frames;
    slot[layout::kSlotFlags] = flags;
    slot[layout::kSlotEventCount] = event_count;
    bump_request_word();
    return id;
}

void HostChannel::bump_request_word() {
    std::atomic_ref<std::uint32_t>(*word(layout::kRequestWord)).store(++request_value_, std::memory_order_release);
    ipc::wake_all(word(layout::kRequestWord));
}

bool HostChannel::wait_done(std::uint32_t block_id, std::chrono::milliseconds timeout) {
    const std::uint64_t deadline =
        platform::uptime_raw_ns() + static_cast<std::uint64_t>(std::chrono::nanoseconds(timeout).count());
    std::uint32_t* done = word(layout::kDoneWord);
    for (;;) {
        const std::uint32_t seen = std::atomic_ref<std::uint32_t>(*done).load(std::memory_order_acquire);
        if (seen == block_id) return true;
        const auto changed = ipc::wait_for_change(done, seen, deadline);
        if (!changed && platform::uptime_raw_ns() >= deadline)
            return std::atomic_ref<std::uint32_t>(*done).load(std::memory_order_acquire) == block_id;
    }
}

bool HostChannel::run_block(std::uint32_t frames, std::uint32_t flags, std::uint32_t event_count,
                            std::chrono::milliseconds timeout) {
    return wait_done(hand_over(frames, flags, event_count), timeout);
}

std::uint32_t HostChannel::done_word() const {
    return std::atomic_ref<std::uint32_t>(*word(layout::kDoneWord)).load(std::memory_order_acquire);
}
std::uint32_t HostChannel::running_word() const {
    return std::atomic_ref<std::uint32_t>(*word(layout::kRunningWord)).load(std::memory_order_acquire);
}
std::uint32_t HostChannel::latency_word() const {
    return std::atomic_ref<std::uint32_t>(*word(layout::kLatencyWord)).load(std::memory_order_acquire);
}
std::uint32_t HostChannel::reply_block_id() const { return word(layout::kReplySlot)[0]; }
std::uint32_t HostChannel::reply_status() const { return word(layout::kReplySlot)[1]; }

ChannelStats HostChannel::stats() const {
    auto get = [&](std::size_t offset) {
        return std::atomic_ref<std::uint64_t>(*counter(offset)).load(std::memory_order_acquire);
    };
    return {get(layout::kBlocksFinished), get(layout::kLastNanos), get(layout::kTotalNanos), get(layout::kLongestNanos)};
}

void HostChannel::set_closing(std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(*word(layout::kClosingWord)).store(value, std::memory_order_release);
}

}  // namespace orvella::test
