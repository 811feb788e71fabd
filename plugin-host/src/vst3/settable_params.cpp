/*
 * Keeps the ids sorted and without duplicates, so that contains can answer with a binary search.
 */
#include "orvella/plugin_host/vst3/settable_params.h"

#include <algorithm>

namespace orvella {

SettableParams::SettableParams(std::vector<std::uint32_t> ids) : ids_(std::move(ids)) {
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
}

bool SettableParams::contains(std::uint32_t id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }

}  // namespace orvella
