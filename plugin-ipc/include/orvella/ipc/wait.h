#pragma once

#include <cstdint>
#include <optional>

namespace orvella::ipc {

// How long a waiter spins on the word before it asks the kernel to sleep: a host that answers
// quickly is served without a kernel round trip.
inline constexpr std::uint64_t kSpinNanos = 4'000;

// Waits until the 32-bit word in shared memory differs from last_seen, or until the deadline
// (nanoseconds of platform::uptime_raw_ns) has passed. Spins kSpinNanos first, then sleeps in
// the kernel's shared compare-and-wait in bounded slices. Returns the word's new value (read with
// acquire ordering), or nothing when the deadline passed without a change. Never allocates.
std::optional<std::uint32_t> wait_for_change(std::uint32_t* word, std::uint32_t last_seen, std::uint64_t deadline_ns);

// Wakes every waiter of any process on the word (the shared wake).
void wake_all(std::uint32_t* word);

}  // namespace orvella::ipc
