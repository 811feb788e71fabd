#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "orvella/clap.h"

namespace orvella {

// Timers a plugin registered through "clap.timer-support". Plugins register them on the main
// thread (editors of Linux plugins drive their repaint from one); the main loop runs the due
// ones. Fixed capacity and slot claiming by compare-and-exchange, so a plugin that calls from
// another thread still cannot corrupt the table.
class HostTimers {
public:
    static constexpr std::size_t kCapacity = 32;
    static constexpr std::uint32_t kMinPeriodMs = 1;

    // False when the table is full or the out pointer is null.
    bool add(std::uint32_t period_ms, clap::clap_id* timer_id);
    bool remove(clap::clap_id timer_id);
    std::size_t count() const;

    // Calls fn(id) for every timer whose period has passed since it last ran (or was added).
    template <class Fn>
    void run_due(std::uint64_t now_ms, Fn&& fn) {
        for (auto& slot : slots_) {
            const auto id = slot.id.load(std::memory_order_acquire);
            if (id == clap::CLAP_INVALID_ID) continue;
            const auto last = slot.last_ms.load(std::memory_order_relaxed);
            if (last == 0) {
                slot.last_ms.store(now_ms, std::memory_order_relaxed);
                continue;
            }
            if (now_ms - last < slot.period_ms.load(std::memory_order_relaxed)) continue;
            slot.last_ms.store(now_ms, std::memory_order_relaxed);
            fn(id);
        }
    }

private:
    struct Slot {
        std::atomic<clap::clap_id> id{clap::CLAP_INVALID_ID};
        std::atomic<std::uint32_t> period_ms{0};
        std::atomic<std::uint64_t> last_ms{0};
    };
    std::array<Slot, kCapacity> slots_{};
    std::atomic<clap::clap_id> next_id_{1};
};

// File descriptors a plugin asked to be watched through "clap.posix-fd-support".
class HostFds {
public:
    static constexpr std::size_t kCapacity = 16;

    bool add(int fd, std::uint32_t flags);      // false when present already, negative or full
    bool modify(int fd, std::uint32_t flags);   // false when not registered
    bool remove(int fd);                        // false when not registered
    std::size_t count() const;

    template <class Fn>
    void for_each(Fn&& fn) const {
        for (const auto& slot : slots_) {
            const int fd = slot.fd.load(std::memory_order_acquire);
            if (fd >= 0) fn(fd, slot.flags.load(std::memory_order_relaxed));
        }
    }

private:
    struct Slot {
        std::atomic<int> fd{-1};
        std::atomic<std::uint32_t> flags{0};
    };
    std::array<Slot, kCapacity> slots_{};
};

}  // namespace orvella
