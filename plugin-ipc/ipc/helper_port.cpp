/*
 * The render thread's block exchange over a channel's mapping. It waits for the request word to
 * change, reads the request slot and event records once, and uses the input and output planes.
 * finish_block then writes the reply and statistics before publishing the block id in the done
 * word. Every shared word is reached at a fixed layout offset through atomic_ref or volatile
 * access.
 */
#include "ipc/helper_port.h"

#include "ipc/wait.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace orvella::ipc {

namespace {

// Views a field of the mapping as atomic; the offset must be a layout offset aligned for T.
template <class T>
std::atomic_ref<T> shared_ref(const Channel& channel, std::size_t offset) {
    return std::atomic_ref<T>(*reinterpret_cast<T*>(channel.region.addr() + offset));
}

}  // namespace

std::uint32_t HelperPort::request_word() const {
    return shared_ref<std::uint32_t>(channel_, layout::request_word).load(std::memory_order_acquire);
}

bool HelperPort::closing() const {
    return shared_ref<std::uint32_t>(channel_, layout::closing_word).load(std::memory_order_acquire) != 0;
}

void HelperPort::mark_running() {
    shared_ref<std::uint32_t>(channel_, layout::running_word).store(1, std::memory_order_release);
}

std::optional<std::uint32_t> HelperPort::wait_for_request(std::uint32_t last_seen, std::uint64_t deadline_ns) {
    return wait_for_change(channel_.word(layout::request_word), last_seen, deadline_ns);
}

RequestSlot HelperPort::read_request_slot() const {
    // Volatile reads copy each of the sixteen words exactly once, so the returned fields come from
    // one read each even if the host rewrites the slot meanwhile.
    const auto* slot = reinterpret_cast<const volatile std::uint32_t*>(channel_.region.addr() + layout::request_slot);
    std::uint32_t words[layout::slot_words];
    for (std::size_t i = 0; i < layout::slot_words; ++i) words[i] = slot[i];
    return RequestSlot{words[0], words[1], words[2], words[3]};
}

std::size_t HelperPort::copy_events(std::span<EventRecord> records, std::uint32_t count) const {
    // For example, count 1000 with room for 256 records copies 256, and count 0 copies nothing.
    const std::size_t n = std::min({static_cast<std::size_t>(count), layout::max_events, records.size()});
    std::memcpy(records.data(), channel_.region.addr() + channel_.events_offset, n * sizeof(EventRecord));
    return n;
}

std::span<const float> HelperPort::input_plane(std::size_t index) const {
    if (index >= channel_.inputs) return {};
    const auto* first = reinterpret_cast<const float*>(channel_.region.addr() + channel_.planes_offset);
    // Planes lie back to back, max_frames floats each; with 512 frames, plane 1 starts 2048 bytes
    // after the first plane.
    return {first + index * channel_.max_frames, channel_.max_frames};
}

std::span<float> HelperPort::output_plane(std::size_t index) {
    if (index >= channel_.outputs) return {};
    auto* first = reinterpret_cast<float*>(channel_.region.addr() + channel_.outputs_offset);
    return {first + index * channel_.max_frames, channel_.max_frames};
}

void HelperPort::finish_block(std::uint32_t block_id, std::uint64_t elapsed_ns) {
    auto* reply = reinterpret_cast<volatile std::uint32_t*>(channel_.region.addr() + layout::reply_slot);
    reply[0] = block_id;
    reply[1] = 0;  // processed
    for (std::size_t i = 2; i < layout::slot_words; ++i) reply[i] = 0;

    // Statistics use relaxed ordering; the release store on the done word below orders them and
    // the reply before it for a reader that acquires the done word.
    shared_ref<std::uint64_t>(channel_, layout::blocks_finished).fetch_add(1, std::memory_order_relaxed);
    shared_ref<std::uint64_t>(channel_, layout::last_block_ns).store(elapsed_ns, std::memory_order_relaxed);
    shared_ref<std::uint64_t>(channel_, layout::total_block_ns).fetch_add(elapsed_ns, std::memory_order_relaxed);
    auto longest = shared_ref<std::uint64_t>(channel_, layout::longest_block_ns);
    // Keeps the largest elapsed time seen so far.
    if (elapsed_ns > longest.load(std::memory_order_relaxed)) longest.store(elapsed_ns, std::memory_order_relaxed);

    shared_ref<std::uint32_t>(channel_, layout::done_word).store(block_id, std::memory_order_release);
    // The wake follows the store so a waiter sleeping on the old value returns and sees the new
    // block id.
    wake_all(channel_.word(layout::done_word));
}

}  // namespace orvella::ipc
