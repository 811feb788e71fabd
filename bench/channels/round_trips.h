#pragma once

// Pieces shared by the channel benchmarks: percentiles of timed round trips, and a second
// process that answers a shared word with bare futex waits, the floor any channel is held to.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "ipc/wait.h"
#include "orvella/platform/ulock.h"

namespace orvella::bench {

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

inline std::uint32_t load_word(std::uint32_t* w) {
    return std::atomic_ref<std::uint32_t>(*w).load(std::memory_order_acquire);
}
inline void store_word(std::uint32_t* w, std::uint32_t v) {
    std::atomic_ref<std::uint32_t>(*w).store(v, std::memory_order_release);
}

// Waits until *w != seen, with the channel's spin first or straight into the kernel, with no
// deadline to speak of.
inline std::uint32_t await_change(std::uint32_t* w, std::uint32_t seen, bool spin) {
    if (spin) return *ipc::wait_for_change(w, seen, ~std::uint64_t{0});
    for (;;) {
        const std::uint32_t v = load_word(w);
        if (v != seen) return v;
        platform::ulock_wait(platform::UL_COMPARE_AND_WAIT_SHARED | platform::ULF_NO_ERRNO, w, seen, 0);
    }
}

inline void wake_word(std::uint32_t* w) {
    platform::ulock_wake(platform::UL_COMPARE_AND_WAIT_SHARED | platform::ULF_WAKE_ALL | platform::ULF_NO_ERRNO, w, 0);
}

// A forked process that copies every new value of the request word into the done word (two
// words on separate lines, like the channel's) and wakes its waiters.
class RawFutexPeer {
public:
    explicit RawFutexPeer(bool spin) : spin_(spin) {
        shared_ = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        request_ = static_cast<std::uint32_t*>(shared_);
        done_ = request_ + 16;
        child_ = fork();
        if (child_ == 0) {
            std::uint32_t seen = 0;
            for (;;) {
                seen = await_change(request_, seen, spin_);
                if (seen == ~0u) _exit(0);
                store_word(done_, seen);
                wake_word(done_);
            }
        }
    }
    ~RawFutexPeer() {
        store_word(request_, ~0u);
        wake_word(request_);
        waitpid(child_, nullptr, 0);
        munmap(shared_, 4096);
    }
    RawFutexPeer(const RawFutexPeer&) = delete;
    RawFutexPeer& operator=(const RawFutexPeer&) = delete;

    // Hands the next value over and waits until the peer has answered it.
    void round_trip() {
        store_word(request_, ++value_);
        wake_word(request_);
        while (await_change(done_, value_ - 1, spin_) != value_) {
        }
    }

private:
    bool spin_;
    void* shared_ = nullptr;
    std::uint32_t* request_ = nullptr;
    std::uint32_t* done_ = nullptr;
    pid_t child_ = -1;
    std::uint32_t value_ = 0;
};

}  // namespace orvella::bench
