#pragma once

#include <cstdint>

// The Mach time-constraint thread policy, shaped like thread_policy_set with
// THREAD_TIME_CONSTRAINT_POLICY on mach_thread_self. Times are in Mach ticks (see mach_time.h).
namespace orvella::platform {

struct thread_time_constraint_policy_data_t {
    std::uint32_t period;
    std::uint32_t computation;
    std::uint32_t constraint;
    std::uint32_t preemptible;
};

inline constexpr std::uint32_t THREAD_TIME_CONSTRAINT_POLICY_COUNT = 4;

// Applies the policy to the calling thread. Linux has no exact match. SCHED_DEADLINE takes the
// same three times, but it stops a thread that used up its computation until its next period,
// where the Mac's policy only lowers it to an ordinary priority: a host that renders faster
// than real time (an export) would find its plugins capped at half a processor and stalling.
// So the thread gets a moderate SCHED_FIFO priority, which, like the Mac's policy, puts it ahead
// of ordinary work without capping it; the times only describe the request. Returns 0 when it
// took effect, nonzero otherwise (for example without the privilege).
int set_time_constraint_policy(const thread_time_constraint_policy_data_t& policy, std::uint32_t count);

}  // namespace orvella::platform
