#pragma once

// Paces a benchmark's host at a block period by absolute deadlines. The deadlines and every time
// compared with them are read from CLOCK_MONOTONIC, the clock the sleep is on: the channel's own
// clock (CLOCK_MONOTONIC_RAW) has another origin, often a fraction of a second away, and a
// deadline taken from it would be already past or far ahead.

#include <time.h>

#include <cstdint>

namespace orvella::bench {

inline std::uint64_t pacing_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

class Pacer {
public:
    explicit Pacer(std::uint64_t period_ns) : period_ns_(period_ns), deadline_ns_(pacing_now_ns() + period_ns) {}

    // Sleeps until the next period begins and answers its deadline; a period that is already due
    // begins at once (late blocks are handed over, not skipped).
    std::uint64_t wait() {
        const std::uint64_t due_ns = deadline_ns_;
        const timespec due{static_cast<time_t>(due_ns / 1'000'000'000), static_cast<long>(due_ns % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
        }
        deadline_ns_ += period_ns_;
        return due_ns;
    }

private:
    std::uint64_t period_ns_;
    std::uint64_t deadline_ns_;
};

}  // namespace orvella::bench
