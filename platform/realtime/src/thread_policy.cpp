#include "orvella/platform/thread_policy.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace orvella::platform {
namespace {

// Below the kernel's own real-time threads (50) and typical audio servers, above ordinary work.
constexpr int kFifoPriority = 20;

}  // namespace

int set_time_constraint_policy(const thread_time_constraint_policy_data_t& policy, std::uint32_t count) {
    if (count < THREAD_TIME_CONSTRAINT_POLICY_COUNT || policy.period == 0) return 4;  // KERN_INVALID_ARGUMENT
    sched_param param{};
    param.sched_priority = std::min(kFifoPriority, sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0 ? 0 : 5;  // KERN_FAILURE
}

}  // namespace orvella::platform
