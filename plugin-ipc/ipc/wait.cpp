/*
 * Waits on a 32-bit word in memory shared with another process until its value changes.
 * wait_for_change re-reads the word in a short spin, then sleeps through kernel_wait on a futex,
 * and repeats until the value changes or the deadline passes. The writing side stores a new value
 * and calls wake_all. Every read uses acquire ordering, so data written before the word changed is
 * visible once the change is seen.
 */
#include "ipc/wait.h"

#include "platform/clock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>

namespace orvella::ipc {

namespace {

std::uint32_t load_acquire(std::uint32_t* word) { return std::atomic_ref<std::uint32_t>(*word).load(std::memory_order_acquire); }

inline void pause_hint() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

void kernel_wait(std::uint32_t* word, std::uint32_t expected, std::uint32_t timeout_us) {
    // Splits the microseconds into whole seconds and nanoseconds, e.g. 2,500,000 us becomes 2 s
    // and 500,000,000 ns; FUTEX_WAIT takes this as a relative timeout.
    timespec timeout{static_cast<time_t>(timeout_us / 1'000'000), static_cast<long>(timeout_us % 1'000'000) * 1000};
    // FUTEX_WAIT without the private flag: the word is in a mapping shared with the host.
    (void)syscall(SYS_futex, word, FUTEX_WAIT, expected, &timeout, nullptr, 0);
}

// INT_MAX as the count wakes every waiter on the word, not just one.
void wake_all(std::uint32_t* word) { (void)syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

std::optional<std::uint32_t> wait_for_change(std::uint32_t* word, std::uint32_t last_seen, std::uint64_t deadline_ns) {
    std::uint32_t value = load_acquire(word);
    if (value != last_seen) return value;
    for (;;) {
        std::uint64_t now = platform::monotonic_ns();
        if (now >= deadline_ns) return std::nullopt;
        // The spin phase lasts at most spin_ns, and the deadline is still checked on every pass.
        const std::uint64_t spin_end = now + spin_ns;
        for (;;) {
            value = load_acquire(word);
            if (value != last_seen) return value;
            now = platform::monotonic_ns();
            if (now >= deadline_ns) return std::nullopt;
            if (now >= spin_end) break;
            pause_hint();
        }
        // Rounds the remaining time down to microseconds and clamps it to 1..UINT32_MAX, so the
        // sleep is never zero and fits the 32-bit parameter; a longer wait just loops back.
        const std::uint64_t remaining_us = (deadline_ns - now) / 1000;
        kernel_wait(word, last_seen, static_cast<std::uint32_t>(std::clamp<std::uint64_t>(remaining_us, 1, UINT32_MAX)));
        // Reached after a wake, a timeout or a spurious return alike; an unchanged value loops
        // back to the deadline check and a fresh spin.
        value = load_acquire(word);
        if (value != last_seen) return value;
    }
}

}  // namespace orvella::ipc
