#include "orvella/clap_host/param_ranges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "orvella/clap_host/count_limits.h"

namespace orvella {

using namespace clap;

Outcome<ParamRanges> ParamRanges::read(const clap_plugin_params& params, const clap_plugin* plugin) {
    ParamRanges table;
    const std::uint32_t count = params.count ? params.count(plugin) : 0;
    if (count > count_limits::kMaxParameters) return Failure{count_limits::too_many_parameters(count)};
    if (!params.get_info) return table;
    table.ranges_.reserve(count);
    clap_param_info info;
    for (std::uint32_t index = 0; index < count; ++index) {
        std::memset(&info, 0, sizeof info);
        if (!params.get_info(plugin, index, &info) || info.id == CLAP_INVALID_ID) continue;
        // Hidden ones are not offered to the host, and read-only ones are the plugin's to change.
        if (info.flags & (CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_READONLY)) continue;
        table.ranges_.push_back({info.id, info.min_value, info.max_value});
    }
    // Stable, so that an id declared twice keeps its first range.
    std::stable_sort(table.ranges_.begin(), table.ranges_.end(),
                     [](const Range& a, const Range& b) { return a.id < b.id; });
    return table;
}

std::optional<double> ParamRanges::admit(clap_id id, double value) const {
    if (!std::isfinite(value)) return std::nullopt;
    const auto at = std::lower_bound(ranges_.begin(), ranges_.end(), id,
                                     [](const Range& range, clap_id wanted) { return range.id < wanted; });
    if (at == ranges_.end() || at->id != id) return std::nullopt;
    // Written as comparisons rather than std::clamp: a NaN bound compares false and limits
    // nothing, and a range the plugin gave backwards (min above max) is not undefined here.
    if (value < at->min) value = at->min;
    if (value > at->max) value = at->max;
    return value;
}

}  // namespace orvella
