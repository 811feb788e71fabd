#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvella {

// Parameter values edited outside the audio thread (in the plugin's editor, or set by the
// helper) on their way to the processor. Any thread may mark a value; one thread, the holder of
// the unit's render cell, drains them into the next process call. Marking stores the value
// before its flags, so a drain that sees a flag reads a whole value. Never allocates after
// construction.
class GuiEdits {
public:
    // The controller's parameter ids; they are sorted and each kept once.
    explicit GuiEdits(std::vector<std::uint32_t> ids = {});

    // Stores the value of a known id and flags it; false (nothing stored) for an unknown id.
    bool mark(std::uint32_t id, double value);

    // Hands every flagged (id, value) pair to fn in id order and clears the flags.
    template <class Fn>
    void drain(Fn&& fn) {
        if (!any_dirty_.exchange(false, std::memory_order_acq_rel)) return;
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            if (dirty_[i].exchange(false, std::memory_order_acq_rel)) {
                fn(ids_[i], std::bit_cast<double>(values_[i].load(std::memory_order_acquire)));
            }
        }
    }

    const std::vector<std::uint32_t>& ids() const { return ids_; }
    bool contains(std::uint32_t id) const;

private:
    std::vector<std::uint32_t> ids_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> values_;
    std::unique_ptr<std::atomic<bool>[]> dirty_;
    std::atomic<bool> any_dirty_{false};
};

}  // namespace orvella
