#pragma once

#include <cstdint>
#include <optional>

#include "orvella/platform/thread_policy.h"

namespace orvella::helper {

// The block period in nanoseconds for a channel: max_frames / sample_rate seconds, saturated
// (negative or NaN: 0, too large: the largest value), then clamped to 0.5 ms .. 50 ms.
std::uint64_t block_period_ns(std::uint32_t max_frames, double sample_rate);

// The time-constraint policy for that period on a time base of numer/denom ticks per ns:
// computation half the period, constraint the whole period, preemptible. Nothing when the
// time base is unusable (numerator or denominator 0).
std::optional<platform::thread_time_constraint_policy_data_t> time_constraint_for(std::uint32_t max_frames,
                                                                                   double sample_rate,
                                                                                   std::uint32_t numer,
                                                                                   std::uint32_t denom);

// Raises the calling thread to the time-constraint class for the channel's block period. A
// refusal leaves the thread at its normal priority, which is only slower, so it is ignored.
void raise_to_time_constraint(std::uint32_t max_frames, double sample_rate);

}  // namespace orvella::helper
