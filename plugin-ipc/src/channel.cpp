/*
 * Opens an existing shared-memory channel by name and checks it before mapping it for real.
 * Channel::open checks the object's size, then reads the layout header through a temporary
 * read-only view. It checks magic, version and ranges, then maps exactly the computed extent
 * read-write, touches every page and tries to lock them. The resulting Channel owns the Region and
 * hands out plane spans and raw pointers to words and counters at layout offsets. Its done and
 * latency accessors use acquire and release ordering, because another process reads and writes
 * them.
 */
#include "orvella/ipc/channel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "orvella/ipc/os_error.h"

namespace orvella::ipc {
namespace {

// Touching one byte per 4096 reaches every page when pages are at least that large; larger pages
// are simply touched more than once.
constexpr std::size_t kPageStep = 4096;

// The header fields that fix the layout, copied once.
struct HeaderSnapshot {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t max_frames;
    std::uint32_t inputs;
    std::uint32_t outputs;
    double sample_rate;
};

// memcpy makes no alignment assumption about the mapped bytes. Every later check and the layout
// use these copies, not the live shared bytes, which the other process could change in between.
HeaderSnapshot read_header(const std::byte* base) {
    HeaderSnapshot h{};
    std::memcpy(&h.magic, base + layout::kMagicOffset, 4);
    std::memcpy(&h.version, base + layout::kVersionOffset, 4);
    std::memcpy(&h.max_frames, base + layout::kMaxFramesOffset, 4);
    std::memcpy(&h.inputs, base + layout::kInputsOffset, 4);
    std::memcpy(&h.outputs, base + layout::kOutputsOffset, 4);
    std::memcpy(&h.sample_rate, base + layout::kSampleRateOffset, 8);
    return h;
}

ChannelOrError failure(std::string message) { return {std::nullopt, std::move(message)}; }

// Closes the descriptor on every return path of open; a mapping made from it stays valid after the
// close.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

Channel::Channel(Region region, std::size_t outputs_offset, std::size_t total, double sample_rate,
                 std::uint32_t max_frames, std::uint32_t inputs, std::uint32_t outputs)
    : region_(std::move(region)),
      outputs_offset_(outputs_offset),
      total_(total),
      sample_rate_(sample_rate),
      max_frames_(max_frames),
      inputs_(inputs),
      outputs_(outputs) {}

ChannelOrError Channel::open(std::string_view name) {
    // c_str() would cut the name at the NUL, so a different object would be opened than the one
    // named.
    if (name.find('\0') != std::string_view::npos) return failure("a shared-memory name has a NUL in it");
    const std::string path(name);

    Descriptor fd(shm_open(path.c_str(), O_RDWR, 0));
    if (fd.get() < 0) {
        const int error = errno;
        return failure("cannot open shared memory " + path + ": " + os_error_text(error));
    }
    struct stat info{};
    // Refuses a failed fstat and an empty object alike.
    if (fstat(fd.get(), &info) != 0 || info.st_size <= 0) return failure("shared memory " + path + " has no size");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size < layout::kHeaderBytes) return failure("the plugin bridge's memory is too small");

    // Read the header through a small read-only view before anything else is mapped, so a
    // wrong or huge object is refused without being paged in or locked.
    void* header_view = mmap(nullptr, layout::kHeaderBytes, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (header_view == MAP_FAILED) {
        const int error = errno;
        return failure("cannot map shared memory " + path + ": " + os_error_text(error));
    }
    const HeaderSnapshot header = read_header(static_cast<const std::byte*>(header_view));
    // The header view is dropped at once; only the snapshot is used from here on.
    munmap(header_view, layout::kHeaderBytes);

    if (header.magic != layout::kMagic || header.version != layout::kVersion)
        return failure("the plugin bridge's memory is not a channel this helper understands");
    // Rejecting zero frames and bounding every count keeps the computed extent within limits
    // before anything large is mapped.
    if (header.max_frames < 1 || header.max_frames > layout::kMaxFramesLimit || header.inputs > layout::kMaxPlanes ||
        header.outputs > layout::kMaxPlanes)
        return failure("the plugin bridge's layout is out of range");
    const layout::Extent extent = layout::extent(header.max_frames, header.inputs, header.outputs);
    // The object may be larger than the layout, but never smaller.
    if (size < extent.total) return failure("the plugin bridge's memory is smaller than its layout");

    // Maps only extent.total bytes, so bytes past the layout stay unmapped.
    void* addr = mmap(nullptr, extent.total, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (addr == MAP_FAILED) {
        const int error = errno;
        return failure("cannot map shared memory " + path + ": " + os_error_text(error));
    }
    Region region(path, addr, extent.total);
    // Fault every page in now so the render thread never takes a page fault on the channel.
    const volatile std::byte* bytes = region.addr();
    // The volatile read keeps the compiler from dropping loads whose results are unused.
    for (std::size_t offset = 0; offset < extent.total; offset += kPageStep) (void)bytes[offset];
    // A refused lock only means the pages may be paged out again later.
    (void)mlock(addr, extent.total);

    return {Channel(std::move(region), extent.outputs_offset, extent.total, header.sample_rate, header.max_frames,
                    header.inputs, header.outputs),
            {}};
}

// Input planes lie one after another from kPlanesOffset, each max_frames floats. With max_frames
// 512, plane 2 starts 4096 bytes in. An index past inputs_ gives an empty span.
std::span<const float> Channel::input_plane(std::size_t i) const {
    if (i >= inputs_) return {};
    auto* first = reinterpret_cast<const float*>(region_.addr() + layout::kPlanesOffset) + i * max_frames_;
    return {first, max_frames_};
}

std::span<float> Channel::output_plane(std::size_t j) const {
    if (j >= outputs_) return {};
    // Output planes start at the 64-byte-rounded outputs_offset_ from the layout extent, laid out
    // like the inputs.
    auto* first = reinterpret_cast<float*>(region_.addr() + outputs_offset_) + j * max_frames_;
    return {first, max_frames_};
}

// There is no bounds check here; the offset must come from the layout.
std::uint32_t* Channel::word(std::size_t offset) const {
    return reinterpret_cast<std::uint32_t*>(region_.addr() + offset);
}

std::uint64_t* Channel::counter(std::size_t offset) const {
    return reinterpret_cast<std::uint64_t*>(region_.addr() + offset);
}

std::uint32_t Channel::done_word() const {
    // Acquire ordering, so the reply data written before the done word was stored is visible to
    // this reader.
    return std::atomic_ref<std::uint32_t>(*word(layout::kDoneWord)).load(std::memory_order_acquire);
}

void Channel::write_latency(std::uint32_t frames) const {
    std::atomic_ref<std::uint32_t>(*word(layout::kLatencyWord)).store(frames, std::memory_order_release);
}

}  // namespace orvella::ipc
