#pragma once

#include <sched.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace orvella {

// What the control side does before its n-th retry of the cell lock (n counted from 1):
// a pause hint for the first 63 retries, then it yields the processor to the scheduler.
enum class SpinStep { Pause, Yield };
inline constexpr std::uint32_t kSpinRetriesBeforeYield = 64;
constexpr SpinStep spin_step(std::uint32_t retry) { return retry < kSpinRetriesBeforeYield ? SpinStep::Pause : SpinStep::Yield; }

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The slot that holds a hosted plugin's audio-side state under a one-byte lock. The control
// side (main thread) spins until it holds the lock; the render side tries once and, when the
// lock is busy, leaves its block alone instead of waiting. Shared by reference counting between
// the unit and the live inserts and instruments made from it.
template <class T>
class RenderCell {
public:
    RenderCell() = default;
    explicit RenderCell(T content) : content_(std::move(content)) {}
    RenderCell(const RenderCell&) = delete;
    RenderCell& operator=(const RenderCell&) = delete;

    // Control side: spins (pause hints, then yields) until the lock is held. No upper bound: the
    // render side only keeps it for one plugin call.
    void lock() {
        if (attempt()) return;
        for (std::uint32_t retry = 1;; ++retry) {
            if (spin_step(retry) == SpinStep::Pause) {
                cpu_pause();
            } else {
                sched_yield();
            }
            if (attempt()) return;
        }
    }
    // Render side: one attempt.
    bool try_lock() { return attempt(); }
    void unlock() { lock_.store(0, std::memory_order_release); }

    // Moves the content out under the lock; the cell is left empty.
    std::optional<T> take() {
        lock();
        std::optional<T> out = std::move(content_);
        content_.reset();
        unlock();
        return out;
    }

    // The content; only for the thread holding the lock.
    T* get() { return content_ ? &*content_ : nullptr; }

    // Holds the lock for a scope (control side: spins; render side: one try).
    class Hold {
    public:
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() {
            if (cell_) cell_->unlock();
        }
        bool locked() const { return cell_ != nullptr; }
        // The content when the lock is held and the cell is not empty, else null.
        T* content() const { return cell_ ? cell_->get() : nullptr; }

    private:
        friend class RenderCell;
        explicit Hold(RenderCell* cell) : cell_(cell) {}
        RenderCell* cell_;
    };
    Hold hold() {
        lock();
        return Hold(this);
    }
    Hold try_hold() { return Hold(try_lock() ? this : nullptr); }

private:
    bool attempt() {
        std::uint8_t expected = 0;
        return lock_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }

    std::optional<T> content_;
    std::atomic<std::uint8_t> lock_{0};
};

// Parameter values a live insert keeps between set_parameter calls and its next block: up to
// 128 (id, value) pairs held inline, in the order their ids were first pushed. Touched only by
// the thread that runs the insert, so it needs no lock and never allocates.
class PendingParams {
public:
    static constexpr std::size_t kCapacity = 128;
    struct Entry {
        std::uint32_t id;
        double value;
    };

    // A known id takes the new value; a new id is appended unless the list is full (false).
    bool push(std::uint32_t id, double value) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (entries_[i].id == id) {
                entries_[i].value = value;
                return true;
            }
        }
        if (count_ == kCapacity) return false;
        entries_[count_++] = {id, value};
        return true;
    }

    // Hands out the entries in order, then empties the list.
    template <class Fn>
    void drain(Fn&& fn) {
        for (std::size_t i = 0; i < count_; ++i) fn(entries_[i].id, entries_[i].value);
        count_ = 0;
    }

    std::size_t size() const { return count_; }

private:
    std::array<Entry, kCapacity> entries_{};
    std::size_t count_ = 0;
};

}  // namespace orvella
