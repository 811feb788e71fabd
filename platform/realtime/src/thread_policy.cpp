#include "orvella/platform/thread_policy.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "orvella/platform/mach_time.h"

namespace orvella::platform {
namespace {

// The kernel's sched_attr; glibc 2.36 has no wrapper for sched_setattr.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime;
    std::uint64_t sched_deadline;
    std::uint64_t sched_period;
};

constexpr std::uint32_t kSchedDeadline = 6;
constexpr std::uint64_t kResetOnFork = 0x01;
// Below the kernel's own threads (50) and typical audio servers, above ordinary work.
constexpr int kFifoPriority = 20;

std::uint64_t ticks_to_ns(std::uint32_t ticks) {
    mach_timebase_info_data_t base{};
    if (mach_timebase_info(&base) != 0 || base.denom == 0) return ticks;
    return static_cast<std::uint64_t>(ticks) * base.numer / base.denom;
}

bool try_deadline(const thread_time_constraint_policy_data_t& policy) {
    SchedAttr attr{};
    attr.size = sizeof(attr);
    attr.sched_policy = kSchedDeadline;
    attr.sched_flags = kResetOnFork;
    std::uint64_t period = ticks_to_ns(policy.period);
    std::uint64_t deadline = std::min(ticks_to_ns(policy.constraint), period);
    // The kernel wants 1024 ns <= runtime <= deadline <= period.
    std::uint64_t runtime = std::clamp<std::uint64_t>(ticks_to_ns(policy.computation), 1024, deadline);
    if (deadline < 1024) return false;
    attr.sched_runtime = runtime;
    attr.sched_deadline = deadline;
    attr.sched_period = period;
    return syscall(SYS_sched_setattr, 0, &attr, 0u) == 0;
}

bool try_fifo() {
    sched_param param{};
    param.sched_priority = std::min(kFifoPriority, sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

}  // namespace

int set_time_constraint_policy(const thread_time_constraint_policy_data_t& policy, std::uint32_t count) {
    if (count < THREAD_TIME_CONSTRAINT_POLICY_COUNT || policy.period == 0) return 4;  // KERN_INVALID_ARGUMENT
    if (try_deadline(policy)) return 0;
    return try_fifo() ? 0 : 5;  // KERN_FAILURE
}

}  // namespace orvella::platform
