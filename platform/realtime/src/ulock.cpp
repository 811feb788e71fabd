/*
 * Maps the ulock calls onto the futex system call: the low byte of the operation picks private or
 * shared futexes, and the return value is turned into the Darwin form.
 */
#include "orvella/platform/ulock.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvella::platform {
namespace {

long futex(void* addr, int op, std::uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, addr, op, value, timeout, nullptr, 0);
}

int result(std::uint32_t operation, long rc) {
    // Any non-negative result counts as success; for a wake it is the number woken, which is
    // discarded.
    if (rc >= 0) return 0;
    if (operation & ULF_NO_ERRNO) return -errno;
    return -1;
}

// Without the shared bit the kernel may key the word by this process's address space alone.
int futex_op(std::uint32_t operation, int base) {
    return (operation & 0xFF) == UL_COMPARE_AND_WAIT_SHARED ? base : (base | FUTEX_PRIVATE_FLAG);
}

}  // namespace

int ulock_wait(std::uint32_t operation, void* addr, std::uint64_t value, std::uint32_t timeout_us) {
    timespec timeout{};
    timespec* limit = nullptr;
    if (timeout_us != 0) {
        // FUTEX_WAIT takes a relative timeout; for example 2'500'000 microseconds becomes 2
        // seconds and 500'000'000 nanoseconds.
        timeout.tv_sec = static_cast<time_t>(timeout_us / 1'000'000u);
        timeout.tv_nsec = static_cast<long>(timeout_us % 1'000'000u) * 1000L;
        limit = &timeout;
    }
    // Only the low 32 bits of value are compared, as the futex word is 32 bits.
    long rc = futex(addr, futex_op(operation, FUTEX_WAIT), static_cast<std::uint32_t>(value), limit);
    return result(operation, rc);
}

int ulock_wake(std::uint32_t operation, void* addr, std::uint64_t) {
    // INT_MAX is the count the kernel reads as waking every waiter; wake_value plays no part here.
    const std::uint32_t count = (operation & ULF_WAKE_ALL) ? static_cast<std::uint32_t>(INT_MAX) : 1u;
    long rc = futex(addr, futex_op(operation, FUTEX_WAKE), count, nullptr);
    return result(operation, rc);
}

}  // namespace orvella::platform
