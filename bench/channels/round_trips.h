#pragma once

// Pieces shared by the channel benchmarks: the words of an exchange, and a second process that
// answers shared words with bare futex waits, the floor any channel is held to.

#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "ipc/wait.h"
#include "orvella/platform/ulock.h"
#include "realtime.h"

namespace orvella::bench {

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

// A forked process with one thread per lane; each thread copies every new value of its lane's
// request word into its done word and wakes the done word's waiters, as a render thread does
// with nothing to render. The words of a lane sit on lines of their own, like a channel's. The
// threads run at SCHED_FIFO with the given priority (0: at normal priority).
class RawFutexPeers {
public:
    RawFutexPeers(std::size_t lanes, bool spin, int priority) : lanes_(lanes), spin_(spin), priority_(priority) {
        bytes_ = kControlBytes + lanes_ * kLaneBytes;
        shared_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        child_ = shared_ == MAP_FAILED ? -1 : fork();
        if (child_ == 0) serve();
        if (child_ < 0) return;
        // Every thread reports whether it got its priority before the first block is handed over.
        auto* ready = control_word(kReady);
        for (std::uint32_t seen = load_word(ready); seen < lanes_; seen = load_word(ready))
            platform::ulock_wait(platform::UL_COMPARE_AND_WAIT_SHARED | platform::ULF_NO_ERRNO, ready, seen, 100'000);
        ok_ = load_word(control_word(kRefused)) == 0;
    }
    ~RawFutexPeers() {
        if (shared_ == MAP_FAILED) return;
        for (std::size_t lane = 0; lane < lanes_; ++lane) {
            store_word(request(lane), ~0u);
            wake_word(request(lane));
        }
        if (child_ > 0) waitpid(child_, nullptr, 0);
        munmap(shared_, bytes_);
    }
    RawFutexPeers(const RawFutexPeers&) = delete;
    RawFutexPeers& operator=(const RawFutexPeers&) = delete;

    // False when the peers could not be started or a peer thread could not be given its priority.
    bool ok() const { return ok_; }
    std::size_t lanes() const { return lanes_; }

    // Hands a new value over on the lane and wakes its peer.
    void hand_over(std::size_t lane, std::uint32_t value) {
        store_word(request(lane), value);
        wake_word(request(lane));
    }
    std::uint32_t* request(std::size_t lane) const { return word(kControlBytes + lane * kLaneBytes); }
    std::uint32_t* done(std::size_t lane) const { return word(kControlBytes + lane * kLaneBytes + kLaneBytes / 2); }

    // Hands the next value over on lane 0 and waits until the peer has answered it.
    void round_trip() {
        hand_over(0, ++value_);
        while (await_change(done(0), value_ - 1, spin_) != value_) {
        }
    }

private:
    static constexpr std::size_t kLaneBytes = 256;  // request and done word 128 bytes apart
    static constexpr std::size_t kControlBytes = 256;
    static constexpr std::size_t kReady = 0;
    static constexpr std::size_t kRefused = 64;

    std::uint32_t* word(std::size_t offset) const {
        return reinterpret_cast<std::uint32_t*>(static_cast<std::byte*>(shared_) + offset);
    }
    std::uint32_t* control_word(std::size_t offset) const { return word(offset); }

    struct Lane {
        RawFutexPeers* peers;
        std::size_t index;
    };

    static void* answer(void* raw) {
        const auto* lane = static_cast<Lane*>(raw);
        RawFutexPeers& peers = *lane->peers;
        if (peers.priority_ > 0 && !set_thread_fifo(peers.priority_))
            std::atomic_ref<std::uint32_t>(*peers.control_word(kRefused)).fetch_add(1);
        std::atomic_ref<std::uint32_t>(*peers.control_word(kReady)).fetch_add(1, std::memory_order_release);
        wake_word(peers.control_word(kReady));
        std::uint32_t seen = 0;
        for (;;) {
            seen = await_change(peers.request(lane->index), seen, peers.spin_);
            if (seen == ~0u) return nullptr;
            store_word(peers.done(lane->index), seen);
            wake_word(peers.done(lane->index));
        }
    }

    [[noreturn]] void serve() {
        std::vector<Lane> lanes(lanes_);
        std::vector<pthread_t> threads(lanes_);
        for (std::size_t i = 0; i < lanes_; ++i) {
            lanes[i] = Lane{this, i};
            if (pthread_create(&threads[i], nullptr, answer, &lanes[i]) == 0) continue;
            threads[i] = pthread_t{};
            std::atomic_ref<std::uint32_t>(*control_word(kRefused)).fetch_add(1);
            std::atomic_ref<std::uint32_t>(*control_word(kReady)).fetch_add(1, std::memory_order_release);
            wake_word(control_word(kReady));
        }
        for (pthread_t t : threads)
            if (t != pthread_t{}) pthread_join(t, nullptr);
        _exit(0);
    }

    std::size_t lanes_;
    bool spin_;
    int priority_;
    std::size_t bytes_ = 0;
    void* shared_ = nullptr;
    pid_t child_ = -1;
    bool ok_ = false;
    std::uint32_t value_ = 0;
};

}  // namespace orvella::bench
