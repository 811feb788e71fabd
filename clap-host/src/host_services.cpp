/*
 * Fixed tables of plugin timers and file descriptors, registered and removed from any thread
 * without locks. Each slot is claimed or freed with a compare-exchange on its id or descriptor,
 * and a free slot holds CLAP's invalid id or -1.
 */
#include "orvella/clap_host/host_services.h"

namespace orvella {

bool HostTimers::add(std::uint32_t period_ms, clap::clap_id* timer_id) {
    if (!timer_id) return false;
    clap::clap_id id = next_id_.fetch_add(1, std::memory_order_relaxed);
    // When the counter wraps onto the invalid id, that value is skipped by taking the next one.
    if (id == clap::CLAP_INVALID_ID) id = next_id_.fetch_add(1, std::memory_order_relaxed);
    for (auto& slot : slots_) {
        auto free_id = clap::CLAP_INVALID_ID;
        if (!slot.id.compare_exchange_strong(free_id, id, std::memory_order_acq_rel)) continue;
        // Periods below kMinPeriodMs are raised to it.
        slot.period_ms.store(period_ms < kMinPeriodMs ? kMinPeriodMs : period_ms, std::memory_order_relaxed);
        slot.last_ms.store(0, std::memory_order_relaxed);
        *timer_id = id;
        return true;
    }
    // Every slot is taken: registration fails, and the id drawn is not handed out again by the
    // counter.
    return false;
}

bool HostTimers::remove(clap::clap_id timer_id) {
    if (timer_id == clap::CLAP_INVALID_ID) return false;
    for (auto& slot : slots_) {
        auto expected = timer_id;
        if (slot.id.compare_exchange_strong(expected, clap::CLAP_INVALID_ID, std::memory_order_acq_rel)) return true;
    }
    return false;
}

std::size_t HostTimers::count() const {
    std::size_t n = 0;
    for (const auto& slot : slots_) n += slot.id.load(std::memory_order_acquire) != clap::CLAP_INVALID_ID;
    return n;
}

bool HostFds::add(int fd, std::uint32_t flags) {
    if (fd < 0) return false;
    // A descriptor already registered is refused before any free slot is claimed.
    for (const auto& slot : slots_) {
        if (slot.fd.load(std::memory_order_acquire) == fd) return false;
    }
    for (auto& slot : slots_) {
        int expected = -1;
        if (!slot.fd.compare_exchange_strong(expected, fd, std::memory_order_acq_rel)) continue;
        slot.flags.store(flags, std::memory_order_relaxed);
        return true;
    }
    return false;
}

bool HostFds::modify(int fd, std::uint32_t flags) {
    if (fd < 0) return false;
    for (auto& slot : slots_) {
        if (slot.fd.load(std::memory_order_acquire) == fd) {
            slot.flags.store(flags, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

bool HostFds::remove(int fd) {
    if (fd < 0) return false;
    for (auto& slot : slots_) {
        int expected = fd;
        // The compare-exchange frees only the slot holding exactly this descriptor.
        if (slot.fd.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

std::size_t HostFds::count() const {
    std::size_t n = 0;
    for (const auto& slot : slots_) n += slot.fd.load(std::memory_order_acquire) >= 0;
    return n;
}

}  // namespace orvella
