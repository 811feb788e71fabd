/*
 * The helper's side of the block exchange over a Channel. It marks itself running, then waits for
 * the request word to change. It copies out the 16-word request slot and the event records, and
 * afterwards calls finish_block. finish_block writes the reply slot and timing counters, then
 * stores the block id in the done word with release ordering and wakes every waiter. A reader that
 * sees the new id with acquire ordering also sees that reply.
 */
#include "orvella/ipc/helper_port.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "orvella/ipc/wait.h"

namespace orvella::ipc {
namespace {

using Word = std::atomic_ref<std::uint32_t>;
using Counter = std::atomic_ref<std::uint64_t>;

}  // namespace

void HelperPort::mark_running() const { Word(*channel_.word(layout::kRunningWord)).store(1, std::memory_order_release); }

bool HelperPort::closing() const {
    return Word(*channel_.word(layout::kClosingWord)).load(std::memory_order_acquire) != 0;
}

std::optional<std::uint32_t> HelperPort::wait_for_block(std::uint32_t last_seen, std::uint64_t deadline_ns) const {
    return wait_for_change(channel_.word(layout::kRequestWord), last_seen, deadline_ns);
}

BlockRequest HelperPort::read_request() const {
    BlockRequest request{};
    const volatile std::uint32_t* slot = channel_.word(layout::kRequestSlot);
    // Volatile reads make each word be read from the shared slot one by one, not from a copy the
    // compiler might keep.
    for (std::size_t i = 0; i < 16; ++i) request.words[i] = slot[i];
    return request;
}

std::size_t HelperPort::copy_events(std::span<layout::EventRecord> into, std::uint32_t count) const {
    // The count comes from the other process, so it is capped by both the destination size and
    // kMaxEvents before copying.
    const std::size_t n = std::min({static_cast<std::size_t>(count), into.size(), layout::kMaxEvents});
    std::memcpy(into.data(), channel_.region().addr() + layout::kEventsOffset, n * sizeof(layout::EventRecord));
    return n;
}

void HelperPort::finish_block(std::uint32_t block_id, std::uint64_t elapsed_ns) const {
    volatile std::uint32_t* reply = channel_.word(layout::kReplySlot);
    reply[0] = block_id;
    reply[1] = 0;  // status: processed
    for (std::size_t i = 2; i < 16; ++i) reply[i] = 0;

    // The statistics use relaxed ordering; the release store to the done word below publishes them
    // together with the reply.
    Counter(*channel_.counter(layout::kBlocksFinished)).fetch_add(1, std::memory_order_relaxed);
    Counter(*channel_.counter(layout::kLastNanos)).store(elapsed_ns, std::memory_order_relaxed);
    Counter(*channel_.counter(layout::kTotalNanos)).fetch_add(elapsed_ns, std::memory_order_relaxed);
    Counter longest(*channel_.counter(layout::kLongestNanos));
    // Raises the longest time only when this block took longer than any seen before.
    if (elapsed_ns > longest.load(std::memory_order_relaxed)) longest.store(elapsed_ns, std::memory_order_relaxed);

    std::uint32_t* done = channel_.word(layout::kDoneWord);
    // Stored last, after the reply and counters, so the release publishes all of them.
    Word(*done).store(block_id, std::memory_order_release);
    wake_all(done);
}

}  // namespace orvella::ipc
