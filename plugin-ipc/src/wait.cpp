/*
 * The same change-wait protocol as the futex-based version, built on platform ulock calls and
 * timed by platform::uptime_raw_ns. A waiter first spins for kSpinNanos, re-reading the word with
 * acquire ordering. It then sleeps in a shared compare-and-wait until woken, the value differs or
 * the remaining time runs out. The shared kind matters because the word is in memory mapped by
 * another process.
 */
#include "orvella/ipc/wait.h"

#include <atomic>
#include <limits>

#include "orvella/platform/mach_time.h"
#include "orvella/platform/ulock.h"

namespace orvella::ipc {
namespace {

std::uint32_t load(std::uint32_t* word) { return std::atomic_ref<std::uint32_t>(*word).load(std::memory_order_acquire); }

inline void pause_hint() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

std::optional<std::uint32_t> wait_for_change(std::uint32_t* word, std::uint32_t last_seen, std::uint64_t deadline_ns) {
    std::uint32_t value = load(word);
    if (value != last_seen) return value;
    for (;;) {
        std::uint64_t now = platform::uptime_raw_ns();
        if (now >= deadline_ns) return std::nullopt;
        // The spin window is fixed per round, but each pass still checks the deadline first.
        const std::uint64_t spin_end = now + kSpinNanos;
        for (;;) {
            value = load(word);
            if (value != last_seen) return value;
            now = platform::uptime_raw_ns();
            if (now >= deadline_ns) return std::nullopt;
            if (now >= spin_end) break;
            pause_hint();
        }
        // The remaining time is clamped to 1..UINT32_MAX microseconds; 0 would not be a bounded
        // sleep, and larger values would not fit the 32-bit parameter.
        std::uint64_t remaining_us = (deadline_ns - now) / 1000;
        if (remaining_us < 1) remaining_us = 1;
        if (remaining_us > std::numeric_limits<std::uint32_t>::max()) remaining_us = std::numeric_limits<std::uint32_t>::max();
        // Spurious returns and timeouts alike lead back to a fresh read and deadline check.
        platform::ulock_wait(platform::UL_COMPARE_AND_WAIT_SHARED | platform::ULF_NO_ERRNO, word, last_seen,
                             static_cast<std::uint32_t>(remaining_us));
        // Reached after a wake, a timeout or a spurious return; an unchanged value goes back to
        // the deadline check.
        value = load(word);
        if (value != last_seen) return value;
    }
}

void wake_all(std::uint32_t* word) {
    // Uses the same shared compare-and-wait kind as the waiter, so the wake reaches sleepers in
    // other processes; ULF_WAKE_ALL wakes all of them.
    platform::ulock_wake(platform::UL_COMPARE_AND_WAIT_SHARED | platform::ULF_WAKE_ALL | platform::ULF_NO_ERRNO, word, 0);
}

}  // namespace orvella::ipc
