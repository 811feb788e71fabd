#pragma once

#include <atomic>
#include <cstdint>

namespace orvella {

// What a VST3 plugin asked of its host since the main loop last looked. The plug frame and the
// component handler may be called on any thread, inside process too, so they only store into
// these fields; the main loop takes each with an exchange against 0, so a request repeated
// between two passes is seen once. Shared by the unit, its plug frame and its handler.
struct Vst3Requests {
    // Wanted editor content size: width in the high 32 bits, height in the low 32; 0 = none.
    std::atomic<std::uint64_t> requested_size{0};
    std::atomic<std::uint8_t> latency_changed{0};
    std::atomic<std::uint8_t> restart{0};  // reload asked for, or the buses changed
    std::atomic<std::uint8_t> dirty{0};    // parameter values changed: saved state is outdated

    static void set(std::atomic<std::uint8_t>& flag) { flag.store(1, std::memory_order_release); }
    static bool take(std::atomic<std::uint8_t>& flag) { return flag.exchange(0, std::memory_order_acq_rel) != 0; }
    std::uint64_t take_size() { return requested_size.exchange(0, std::memory_order_acq_rel); }
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::uint8_t>::is_always_lock_free);

}  // namespace orvella
