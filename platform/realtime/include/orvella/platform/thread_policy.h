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

// Applies the policy to the calling thread. Linux has no exact match: the closest is
// SCHED_DEADLINE (runtime = computation, deadline = constraint, period = period), which, like
// the Mac's policy, also caps a thread that overruns its computation. When the kernel refuses
// it, a moderate SCHED_FIFO priority is tried. Returns 0 when either took effect, else nonzero.
int set_time_constraint_policy(const thread_time_constraint_policy_data_t& policy, std::uint32_t count);

}  // namespace orvella::platform
