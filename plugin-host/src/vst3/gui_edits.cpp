/*
 * Records the latest GUI value for a fixed set of parameter ids. The ids are kept sorted so they
 * can be found by binary search, and each id has an atomic value slot (a bit-cast double) and an
 * atomic dirty flag at the same index.
 */
#include "orvella/plugin_host/vst3/gui_edits.h"

#include <algorithm>

namespace orvella {

GuiEdits::GuiEdits(std::vector<std::uint32_t> ids) : ids_(std::move(ids)) {
    std::sort(ids_.begin(), ids_.end());
    // Duplicates are dropped, so each id owns exactly one slot.
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
    values_ = std::make_unique<std::atomic<std::uint64_t>[]>(ids_.size());
    dirty_ = std::make_unique<std::atomic<bool>[]>(ids_.size());
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        values_[i].store(std::bit_cast<std::uint64_t>(0.0), std::memory_order_relaxed);
        dirty_[i].store(false, std::memory_order_relaxed);
    }
}

bool GuiEdits::contains(std::uint32_t id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }

// Unknown ids are ignored and return false. The value is stored before its flags, each with
// release order, so a reader that sees a flag with acquire order also sees the value.
bool GuiEdits::mark(std::uint32_t id, double value) {
    const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (at == ids_.end() || *at != id) return false;
    const auto i = static_cast<std::size_t>(at - ids_.begin());
    values_[i].store(std::bit_cast<std::uint64_t>(value), std::memory_order_release);
    dirty_[i].store(true, std::memory_order_release);
    any_dirty_.store(true, std::memory_order_release);
    return true;
}

}  // namespace orvella
