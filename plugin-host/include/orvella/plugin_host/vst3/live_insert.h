#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "orvella/insert.h"
#include "orvella/plugin_host/cell.h"
#include "orvella/plugin_host/vst3/processor.h"
#include "orvella/plugin_host/vst3/settable_params.h"

namespace orvella {

// A VST3 effect as an engine insert, run by a render thread: the buffer goes into the plugin's
// main input and its main output comes back in place. Every call into the plugin holds the
// unit's render cell, which this side only tries to take: when the main thread holds it, the
// block passes unprocessed. Allocates nothing and never waits.
class Vst3LiveInsert final : public Insert {
public:
    // settable: the ids a channel's parameter values may reach (the unit's).
    Vst3LiveInsert(std::shared_ptr<Vst3Cell> cell, std::shared_ptr<const SettableParams> settable, std::string name,
                   std::size_t max_block, std::uint32_t latency);

    // One plugin block over frames start .. start + frames. Leaves the buffer as it was when the
    // range is not inside the active frames, the count is 0 or above the maximum block, the cell
    // is busy or empty, or the plugin fails. A mono buffer feeds every input channel; a mono
    // output fills every buffer channel.
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override;
    std::size_t latency_frames() const override { return latency_; }
    void reset() override {}
    std::string_view name() const override { return name_; }
    // Key: a parameter id in decimal ("12", "+12") that the host may set; the value, clamped to
    // 0..1, reaches the plugin with the next block. False for any other key or id, a non-finite
    // value, or a full list. Render thread; allocates nothing.
    bool set_parameter(std::string_view key, double value) override;

    std::size_t pending_params() const { return pending_.size(); }

private:
    std::shared_ptr<Vst3Cell> cell_;
    std::shared_ptr<const SettableParams> settable_;
    std::string name_;
    std::size_t max_block_;
    PendingParams pending_;
    std::uint32_t latency_;
};

}  // namespace orvella
