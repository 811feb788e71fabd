/*
 * Turns a period in nanoseconds into a thread time-constraint policy counted in timebase ticks,
 * then applies it to the calling thread. A tick is numer/denom ns, so ticks = ns * denom / numer.
 */
#include "helper/time_constraint.h"

#include <algorithm>
#include <limits>

#include "orvella/platform/mach_time.h"

namespace orvella::helper {
namespace {

std::uint32_t ticks(std::uint64_t ns, std::uint32_t numer, std::uint32_t denom) {
    constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    // Example: with numer 125 and denom 3, 1,000,000 ns gives 1,000,000 * 3 / 125 = 24,000 ticks.
    if (ns > std::numeric_limits<std::uint64_t>::max() / denom) return most;  // ns * denom would wrap
    const std::uint64_t t = ns * denom / numer;
    return t > most ? most : static_cast<std::uint32_t>(t);
}

}  // namespace

std::optional<platform::thread_time_constraint_policy_data_t> time_constraint_for(std::uint64_t period,
                                                                                   std::uint32_t numer,
                                                                                   std::uint32_t denom) {
    if (numer == 0 || denom == 0) return std::nullopt;
    platform::thread_time_constraint_policy_data_t policy{};
    policy.period = ticks(period, numer, denom);
    // For a 10 ms period on a 1/1 time base, period and constraint come to 10,000,000 ticks and
    // computation to 5,000,000.
    policy.computation = ticks(period / 2, numer, denom);
    policy.constraint = ticks(period, numer, denom);
    policy.preemptible = 1;
    return policy;
}

void raise_to_time_constraint(std::uint64_t period_ns) {
    platform::mach_timebase_info_data_t base{};
    // A failed timebase query leaves the thread's scheduling unchanged.
    if (platform::mach_timebase_info(&base) != 0) return;
    if (auto policy = time_constraint_for(period_ns, base.numer, base.denom))
        (void)platform::set_time_constraint_policy(*policy, platform::THREAD_TIME_CONSTRAINT_POLICY_COUNT);
}

}  // namespace orvella::helper
