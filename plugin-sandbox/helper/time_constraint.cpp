#include "helper/time_constraint.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "orvella/platform/mach_time.h"

namespace orvella::helper {
namespace {

constexpr std::uint64_t kMinPeriodNs = 500'000;
constexpr std::uint64_t kMaxPeriodNs = 50'000'000;

std::uint64_t saturate_to_u64(double value) {
    if (!(value > 0.0)) return 0;  // negative, zero and NaN
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::uint32_t ticks(std::uint64_t ns, std::uint32_t numer, std::uint32_t denom) {
    // The clamped period keeps ns * denom inside 64 bits for any 32-bit denominator.
    const std::uint64_t t = ns * denom / numer;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(t, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::uint64_t block_period_ns(std::uint32_t max_frames, double sample_rate) {
    const double seconds = static_cast<double>(max_frames) / sample_rate;
    return std::clamp(saturate_to_u64(seconds * 1'000'000'000.0), kMinPeriodNs, kMaxPeriodNs);
}

std::optional<platform::thread_time_constraint_policy_data_t> time_constraint_for(std::uint32_t max_frames,
                                                                                   double sample_rate,
                                                                                   std::uint32_t numer,
                                                                                   std::uint32_t denom) {
    if (numer == 0 || denom == 0) return std::nullopt;
    const std::uint64_t period = block_period_ns(max_frames, sample_rate);
    platform::thread_time_constraint_policy_data_t policy{};
    policy.period = ticks(period, numer, denom);
    policy.computation = ticks(period / 2, numer, denom);
    policy.constraint = ticks(period, numer, denom);
    policy.preemptible = 1;
    return policy;
}

void raise_to_time_constraint(std::uint32_t max_frames, double sample_rate) {
    platform::mach_timebase_info_data_t base{};
    if (platform::mach_timebase_info(&base) != 0) return;
    if (auto policy = time_constraint_for(max_frames, sample_rate, base.numer, base.denom))
        (void)platform::set_time_constraint_policy(*policy, platform::THREAD_TIME_CONSTRAINT_POLICY_COUNT);
}

}  // namespace orvella::helper
