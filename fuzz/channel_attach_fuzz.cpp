// Attaching a channel whose object size and header bytes are anything a host could write, in a
// real shared-memory object. An attach either fails with a message, or gives sizes that the
// layout and the object both hold, so every plane the render thread touches lies inside the
// mapping; a header rewritten after attach changes nothing the helper works with.
//
// Input: 4 bytes (little-endian) choosing the object's size, then the header bytes; a second
// header after the first is written over it once attached.
#include "ipc/channel.h"
#include "ipc/channel_layout.h"
#include "ipc/helper_port.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

namespace {

using namespace orvella::ipc;

// Large enough for the largest layout the header may ask for, and a little past it.
constexpr std::size_t max_object_size = layout::total(layout::max_frames_limit, layout::max_planes, layout::max_planes) + 8192;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "channel_attach: %s\n", what);
    std::abort();
}

// A shared-memory object of the size, with the bytes at its start; unlinked at destruction.
class SharedObject {
public:
    SharedObject(std::size_t size, const std::uint8_t* bytes, std::size_t count)
        : name_("/ov-fuzz-attach-" + std::to_string(::getpid())) {
        const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        require(fd >= 0, "shm_open failed");
        require(ftruncate(fd, static_cast<off_t>(size)) == 0, "ftruncate failed");
        count = std::min(count, size);
        if (count) require(pwrite(fd, bytes, count, 0) == static_cast<ssize_t>(count), "pwrite failed");
        ::close(fd);
    }
    ~SharedObject() { shm_unlink(name_.c_str()); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

void check_layout(const Channel& channel, std::size_t object_size) {
    require(channel.max_frames >= 1 && channel.max_frames <= layout::max_frames_limit, "max frames out of range");
    require(channel.inputs <= layout::max_planes && channel.outputs <= layout::max_planes, "plane count out of range");
    require(channel.total <= object_size, "the layout is larger than the object");
    require(channel.region.len() == channel.total, "the mapping is not the layout's size");
    const std::size_t plane_bytes = std::size_t{4} * channel.max_frames;
    require(channel.planes_offset + plane_bytes * channel.inputs <= channel.outputs_offset, "inputs overlap outputs");
    require(channel.outputs_offset + plane_bytes * channel.outputs <= channel.total, "outputs end past the layout");
    require(channel.events_offset + layout::event_record_size * layout::max_events <= channel.planes_offset,
            "events overlap the planes");
    const std::uint64_t period = channel.block_period_ns();
    require(period >= 500'000 && period <= 50'000'000, "block period out of its bounds");
}

// Touches every sample the render thread may touch, through the port it uses.
void touch_planes(HelperPort& port) {
    const Channel& channel = port.channel();
    const auto* begin = channel.region.addr();
    const auto* end = begin + channel.region.len();
    auto inside = [&](const void* first, std::size_t bytes) {
        const auto* p = static_cast<const std::byte*>(first);
        return p >= begin && p + bytes <= end;
    };
    for (std::size_t i = 0; i <= layout::max_planes; ++i) {
        const auto in = port.input_plane(i);
        require(i < channel.inputs ? in.size() == channel.max_frames : in.empty(), "input plane size");
        if (!in.empty()) require(inside(in.data(), in.size_bytes()), "input plane outside the mapping");
        const auto out = port.output_plane(i);
        require(i < channel.outputs ? out.size() == channel.max_frames : out.empty(), "output plane size");
        if (!out.empty()) {
            require(inside(out.data(), out.size_bytes()), "output plane outside the mapping");
            std::fill(out.begin(), out.end(), 0.5f);
        }
    }
    std::array<EventRecord, layout::max_events> records{};
    require(port.copy_events(records, ~0u) == layout::max_events, "copy_events bound");
    port.finish_block(1, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::uint32_t size_word;
    std::memcpy(&size_word, data, 4);
    const std::size_t object_size = size_word % (max_object_size + 1);
    data += 4;
    size -= 4;
    const std::size_t first = std::min(size, layout::header_size);

    SharedObject object(object_size, data, first);
    auto attached = Channel::open(object.name());
    if (auto* error = std::get_if<std::string>(&attached)) {
        require(!error->empty(), "a failed attach says why");
        return 0;
    }
    Channel& channel = std::get<Channel>(attached);
    check_layout(channel, object_size);

    // The host rewrites its header: the attached sizes stay those checked above.
    const Channel before{{}, channel.events_offset, channel.planes_offset, channel.outputs_offset, channel.total,
                         channel.sample_rate, channel.max_frames, channel.inputs, channel.outputs};
    if (size > first) std::memcpy(channel.region.addr(), data + first, std::min(size - first, layout::header_size));
    HelperPort port(std::move(channel));
    const Channel& after = port.channel();
    require(after.total == before.total && after.outputs_offset == before.outputs_offset &&
                after.max_frames == before.max_frames && after.inputs == before.inputs && after.outputs == before.outputs,
            "a rewritten header changed the attached sizes");
    touch_planes(port);
    return 0;
}
