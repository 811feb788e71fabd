#pragma once

#include <atomic>
#include <cstdint>

namespace orvella {

// What a plugin asked of its host since the main loop last looked. Plugin callbacks may come
// on any thread, inside the plugin's process call too, so they only store into these fields;
// the main loop takes each with an exchange against 0, so a request repeated between two
// passes is seen once. Shared (by reference counting) between the host and the instance's owner.
struct ClapRequests {
    // Wanted editor size: width in the low 32 bits, height in the high 32; 0 = none.
    std::atomic<std::uint64_t> requested_size{0};
    std::atomic<std::uint8_t> callback_requested{0};
    std::atomic<std::uint8_t> restart_requested{0};
    std::atomic<std::uint8_t> latency_changed{0};
    std::atomic<std::uint8_t> rescan_requested{0};
    std::atomic<std::uint8_t> state_dirty{0};
    std::atomic<std::uint8_t> gui_closed{0};

    static bool take(std::atomic<std::uint8_t>& flag) { return flag.exchange(0, std::memory_order_acq_rel) != 0; }
    std::uint64_t take_size() { return requested_size.exchange(0, std::memory_order_acq_rel); }
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::uint8_t>::is_always_lock_free);

}  // namespace orvella
