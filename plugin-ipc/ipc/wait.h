#pragma once

#include <cstdint>
#include <optional>

namespace orvella::ipc {

// How long a waiter spins, re-reading the word, before it sleeps in the kernel: a host that
// answers quickly is served without a kernel round trip.
inline constexpr std::uint64_t spin_ns = 4'000;

// Waits until the 32-bit word differs from last_seen or the monotonic clock reaches
// deadline_ns: first spinning for spin_ns, then sleeping in the kernel on the word, woken by
// wake_all. Returns the word's new value (read with acquire ordering), or none at the deadline.
// The word lives in memory shared between processes, so the kernel wait is the shared kind,
// keyed by the memory object rather than this process's address.
std::optional<std::uint32_t> wait_for_change(std::uint32_t* word, std::uint32_t last_seen, std::uint64_t deadline_ns);

// Wakes every process and thread waiting on the word.
void wake_all(std::uint32_t* word);

// One kernel compare-and-wait on a shared word: sleeps while *word == expected, for at most
// timeout_us microseconds or until woken. Spurious returns are possible.
void kernel_wait(std::uint32_t* word, std::uint32_t expected, std::uint32_t timeout_us);

}  // namespace orvella::ipc
