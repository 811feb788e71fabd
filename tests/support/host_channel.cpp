/*
 * Creates a POSIX shared-memory object under a fresh name, maps it, writes the header into its
 * first 32 bytes, and then plays the host application's side of the block exchange. The fixed
 * offsets set the layout: the request word at 64, the done word at 128, the request slot at 320,
 * 24-byte event records from 448, input planes from 12736, and output planes after them. hand_over
 * fills the records and the slot, then bumps the request word with release order and wakes its
 * futex waiters. wait_done then polls the done word until it matches the block id or the deadline
 * passes. Planes and words may only be touched while base_ is mapped.
 */
#include "host_channel.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace orvella::test {

namespace {

constexpr std::size_t request_word = 64;
constexpr std::size_t done_word = 128;
constexpr std::size_t request_slot = 320;
// 512 records of 24 bytes fill 448 to 12736 exactly, which is where the planes begin.
constexpr std::size_t events_offset = 448;
constexpr std::size_t planes_offset = 12736;

std::size_t round_up_64(std::size_t n) { return (n + 63) / 64 * 64; }

std::size_t outputs_offset(const HostChannel::Header& h) {
    // With the default header, 512 frames and 2 inputs give 12736 + 4096 = 16832, already a
    // multiple of 64.
    return round_up_64(planes_offset + std::size_t{4} * h.max_frames * h.inputs);
}

std::size_t layout_total(const HostChannel::Header& h) {
    // The default header continues with 16832 + 4096 = 20928, so the whole layout is 20928 bytes.
    return round_up_64(outputs_offset(h) + std::size_t{4} * h.max_frames * h.outputs);
}

}  // namespace

std::string HostChannel::unique_name() {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart, and the counter keeps channels in one
    // process apart, so O_EXCL below does not fail on a name still in use.
    return "/orvella-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

HostChannel::HostChannel(const Header& header, std::optional<std::size_t> size)
    : header_(header), name_(unique_name()), size_(size.value_or(layout_total(header))) {
    const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) throw std::runtime_error("shm_open " + name_ + ": " + std::strerror(errno));
    // Set as soon as the name exists, so every later failure path and the destructor remove it.
    linked_ = true;
    if (ftruncate(fd, static_cast<off_t>(size_)) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(fd);
        unlink();
        throw std::runtime_error("ftruncate " + name_ + ": " + std::strerror(error));
    }
    // The header and the words live in the first bytes; a large sparse object is mapped only
    // as far as the layout needs (or the whole of a small one).
    const std::size_t mapped = std::max<std::size_t>(std::min(size_, std::max(layout_total(header), std::size_t{448})), 1);
    // A zero size maps nothing and leaves base_ null, so no header is written and the plane and
    // word accessors must not be used.
    if (size_ > 0) {
        void* addr = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (addr == MAP_FAILED) {
            ::close(fd);
            unlink();
            throw std::runtime_error("mmap " + name_ + ": " + std::strerror(errno));
        }
        base_ = static_cast<std::byte*>(addr);
        mapped_ = mapped;
    }
    ::close(fd);
    // Header fields take offsets 0 to 31, with bytes 20 to 23 left as written by ftruncate, so a
    // mapping under 32 bytes gets no header.
    if (base_ && mapped_ >= 32) {
        std::memcpy(base_ + 0, &header.magic, 4);
        std::memcpy(base_ + 4, &header.version, 4);
        std::memcpy(base_ + 8, &header.max_frames, 4);
        std::memcpy(base_ + 12, &header.inputs, 4);
        std::memcpy(base_ + 16, &header.outputs, 4);
        std::memcpy(base_ + 24, &header.sample_rate, 8);
    }
}

HostChannel::~HostChannel() {
    if (base_) munmap(base_, mapped_);
    unlink();
}

void HostChannel::unlink() {
    // Idempotent; the mapping stays usable after the name is gone.
    if (linked_) shm_unlink(name_.c_str());
    linked_ = false;
}

std::uint32_t HostChannel::load32(std::size_t offset) const {
    // atomic_ref needs the offset to be suitably aligned; 64 and 128 are.
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(base_ + offset)).load(std::memory_order_acquire);
}

void HostChannel::store32(std::size_t offset, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(base_ + offset)).store(value, std::memory_order_release);
}

std::uint64_t HostChannel::load64(std::size_t offset) const {
    return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(base_ + offset)).load(std::memory_order_acquire);
}

void HostChannel::store_f64(std::size_t offset, double value) { std::memcpy(base_ + offset, &value, sizeof value); }

std::span<float> HostChannel::input_plane(std::size_t index) {
    auto* first = reinterpret_cast<float*>(base_ + planes_offset);
    return {first + index * header_.max_frames, header_.max_frames};
}

std::span<const float> HostChannel::output_plane(std::size_t index) const {
    const auto* first = reinterpret_cast<const float*>(base_ + outputs_offset(header_));
    return {first + index * header_.max_frames, header_.max_frames};
}

void HostChannel::hand_over(std::uint32_t block_id, std::uint32_t frames, std::uint32_t flags,
                            const std::vector<Event>& events, std::optional<std::uint32_t> event_count) {
    // At most 512 records are written, the number the event area holds, while event_count can
    // still claim a different count in the slot.
    for (std::size_t k = 0; k < events.size() && k < 512; ++k) {
        std::byte* record = base_ + events_offset + 24 * k;
        std::memcpy(record + 0, &events[k].kind, 4);
        std::memcpy(record + 4, &events[k].frame, 4);
        std::memcpy(record + 8, &events[k].data, 4);
        std::memcpy(record + 12, &events[k].key, 4);
        std::memcpy(record + 16, &events[k].value, 8);
    }
    const std::uint32_t count = event_count.value_or(static_cast<std::uint32_t>(events.size()));
    const std::uint32_t slot[4] = {block_id, frames, flags, count};
    std::memcpy(base_ + request_slot, slot, sizeof slot);
    // Release order publishes the events and slot before the new request value, which starts at 1
    // and rises by one per block.
    store32(request_word, ++request_value_);
    syscall(SYS_futex, base_ + request_word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool HostChannel::wait_done(std::uint32_t block_id, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::uint32_t done = load32(done_word);
        if (done == block_id) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Sleep on the done word; a bounded slice keeps a missed wake from stalling the test.
        timespec slice{0, 10'000'000};
        // FUTEX_WAIT returns at once if the done word no longer equals the value just read, so a
        // change between the load and the wait is not slept through.
        syscall(SYS_futex, base_ + done_word, FUTEX_WAIT, done, &slice, nullptr, 0);
    }
}

}  // namespace orvella::test
