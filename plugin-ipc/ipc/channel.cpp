/*
 * Attaches a host-created shared-memory channel and answers the helper's questions about it. open
 * validates in stages: the name, the object's size, a read-only header mapping copied into a
 * snapshot, magic, version and ranges, then the size the layout needs. Only after that does it map
 * the layout's total read-write, fault every page in and lock it. The resulting Channel keeps the
 * copied counts plus the Region that owns the mapping, and its word accessors go through
 * atomic_ref with acquire and release ordering.
 */
#include "ipc/channel.h"

#include "ipc/saturate.h"
#include "orvella/platform/os_error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

namespace orvella::ipc {

using platform::os_error_text;

// Header fields are copied with memcpy and used as native integers, so a big-endian build would
// misread every count.
static_assert(std::endian::native == std::endian::little, "the channel layout is little-endian");

namespace {

// One read every 4096 bytes in the touch loop faults in each page when pages are at least that
// large.
constexpr std::size_t touch_stride = 4096;


// The header fields as they were at attach.
struct HeaderSnapshot {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t max_frames;
    std::uint32_t inputs;
    std::uint32_t outputs;
    double sample_rate;
};

// memcpy rather than a pointer cast reads a field at any offset without alignment or aliasing
// assumptions, and reads it exactly once.
template <class T>
T read_at(const std::byte* base, std::size_t offset) {
    T value;
    std::memcpy(&value, base + offset, sizeof value);
    return value;
}

// Each field is read once here; every later check and size in open uses only these copies, never
// the mapping.
HeaderSnapshot snapshot(const std::byte* base) {
    return HeaderSnapshot{read_at<std::uint32_t>(base, layout::magic_offset),
                          read_at<std::uint32_t>(base, layout::version_offset),
                          read_at<std::uint32_t>(base, layout::max_frames_offset),
                          read_at<std::uint32_t>(base, layout::inputs_offset),
                          read_at<std::uint32_t>(base, layout::outputs_count_offset),
                          read_at<double>(base, layout::sample_rate_offset)};
}

// Closes the descriptor on every return from open; mappings made from it stay valid after the
// close.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

ChannelOrError Channel::open(std::string_view name) {
    // An embedded NUL would cut the C string short and open a different name from the one shown in
    // messages.
    if (name.find('\0') != std::string_view::npos) return std::string("a shared-memory name has a NUL in it");
    const std::string c_name(name);

    const Descriptor fd(shm_open(c_name.c_str(), O_RDWR, 0));
    if (fd.get() < 0) return "cannot open shared memory " + c_name + ": " + os_error_text(errno);

    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || info.st_size <= 0) return "shared memory " + c_name + " has no size";
    const auto size = static_cast<std::uint64_t>(info.st_size);

    // The header decides how much of the object is used, so it is read and checked through a
    // small mapping first; only the part the layout needs is mapped, touched and locked after.
    if (size < layout::header_size) return std::string("the plugin bridge's memory is too small");
    // Read-only and unmapped right after the snapshot, so this mapping never outlives open.
    void* header_map = mmap(nullptr, layout::header_size, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (header_map == MAP_FAILED) return "cannot map shared memory " + c_name + ": " + os_error_text(errno);
    const HeaderSnapshot header = snapshot(static_cast<const std::byte*>(header_map));
    munmap(header_map, layout::header_size);

    if (header.magic != layout::magic || header.version != layout::version)
        return std::string("the plugin bridge's memory is not a channel this helper understands");
    // These bounds keep the size arithmetic small, at most 8192 frames times 8 planes of 4 bytes
    // per side. Zero inputs or outputs pass.
    if (header.max_frames < 1 || header.max_frames > layout::max_frames_limit || header.inputs > layout::max_planes ||
        header.outputs > layout::max_planes)
        return std::string("the plugin bridge's layout is out of range");
    // For 512 frames, 2 inputs and 2 outputs: outputs start at round_up_64(12736 + 4096) = 16832
    // and the total is 16832 + 4096 = 20928.
    const std::size_t total = layout::total(header.max_frames, header.inputs, header.outputs);
    if (size < total) return std::string("the plugin bridge's memory is smaller than its layout");

    void* addr = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (addr == MAP_FAILED) return "cannot map shared memory " + c_name + ": " + os_error_text(errno);
    // From here the Region owns the mapping and unmaps it if the Channel is never returned.
    Region region(c_name, addr, total);

    // Bring every page in now and keep it in memory, so the render thread never faults on it.
    for (std::size_t offset = 0; offset < total; offset += touch_stride)
        (void)*static_cast<volatile const std::byte*>(static_cast<const void*>(region.addr() + offset));
    (void)mlock(region.addr(), total);

    Channel channel;
    channel.region = std::move(region);
    // Derived from the snapshot's counts, not from the live header.
    channel.outputs_offset = layout::outputs_offset(header.max_frames, header.inputs);
    channel.total = total;
    channel.sample_rate = header.sample_rate;
    channel.max_frames = header.max_frames;
    channel.inputs = header.inputs;
    channel.outputs = header.outputs;
    return channel;
}

std::uint32_t* Channel::word(std::size_t offset) const {
    return reinterpret_cast<std::uint32_t*>(region.addr() + offset);
}

std::uint32_t Channel::done_word() const {
    // Acquire load, so writes made before the release store of this word are visible to the
    // caller.
    return std::atomic_ref<std::uint32_t>(*word(layout::done_word)).load(std::memory_order_acquire);
}

void Channel::store_latency(std::uint32_t frames) {
    std::atomic_ref<std::uint32_t>(*word(layout::latency_word)).store(frames, std::memory_order_release);
}

std::uint64_t Channel::block_period_ns() const {
    // 512 frames at 48000 Hz gives about 10,666,666 ns. A zero rate gives infinity, which
    // saturates and clamps to 50 ms; a NaN or negative rate gives 0 and clamps to 0.5 ms.
    const double period = static_cast<double>(max_frames) / sample_rate * 1'000'000'000.0;
    return std::clamp<std::uint64_t>(saturate_to<std::uint64_t>(period), 500'000, 50'000'000);
}

}  // namespace orvella::ipc
