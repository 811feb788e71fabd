#pragma once

#include <cstdint>
#include <optional>

#include "orvella/platform/thread_policy.h"

namespace orvella::helper {

// The time-constraint policy for a block period (nanoseconds) on a time base where a tick is
// numer/denom ns: computation half the period, constraint the whole period, preemptible; tick
// counts saturate at 32 bits. Nothing when the time base is unusable (numerator or denominator 0).
std::optional<platform::thread_time_constraint_policy_data_t> time_constraint_for(std::uint64_t period_ns,
                                                                                   std::uint32_t numer,
                                                                                   std::uint32_t denom);

// Raises the calling thread to the time-constraint class for a channel's block period. A
// refusal leaves the thread at its normal priority, which is only slower, so it is ignored.
void raise_to_time_constraint(std::uint64_t period_ns);

}  // namespace orvella::helper
