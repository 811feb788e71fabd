#pragma once

#include <cstdint>

// Compare-and-wait and wake on a 32-bit word, shaped like the Darwin calls __ulock_wait and
// __ulock_wake so that a Mac build can forward straight to them. On Linux they are futexes;
// the shared variants use the non-private futex so that a word in a mapping shared with
// another process works.
namespace orvella::platform {

inline constexpr std::uint32_t UL_COMPARE_AND_WAIT = 1;         // words of this process only
inline constexpr std::uint32_t UL_COMPARE_AND_WAIT_SHARED = 3;  // words in shared memory
inline constexpr std::uint32_t ULF_WAKE_ALL = 0x00000100;
inline constexpr std::uint32_t ULF_NO_ERRNO = 0x01000000;

// Sleeps while *addr == value, at most timeout_us microseconds (0: no limit). Returns 0 or a
// negative error number (with ULF_NO_ERRNO; else -1 with errno set). Spurious returns happen.
int ulock_wait(std::uint32_t operation, void* addr, std::uint64_t value, std::uint32_t timeout_us);

// Wakes one waiter on addr, or every waiter with ULF_WAKE_ALL. Returns 0 or a negative error.
int ulock_wake(std::uint32_t operation, void* addr, std::uint64_t wake_value);

}  // namespace orvella::platform
