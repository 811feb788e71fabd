#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "orvella/clap_host/hosted.h"
#include "orvella/clap_host/param_ranges.h"
#include "orvella/insert.h"
#include "orvella/plugin_host/cell.h"

namespace orvella {

// A CLAP effect as an engine insert, run by a render thread. Every call into the plugin is
// made holding the unit's render cell, which this side only tries to take: when the main
// thread holds it, the block passes unprocessed. Allocates nothing and never waits.
class ClapLiveInsert final : public Insert {
public:
    // ranges: the parameters the host may set (ParamRanges), which every queued value is held to.
    ClapLiveInsert(std::shared_ptr<RenderCell<HostedProcessor>> cell, std::shared_ptr<const ParamRanges> ranges,
                   std::string name, std::size_t max_block, std::uint32_t latency);

    // One plugin block over frames start .. start + frames of the buffer, in place. Leaves the
    // buffer as it was when the range is not inside the active frames, the count is 0 or above
    // the maximum block, the cell is busy or empty, or the plugin fails.
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override;
    std::size_t latency_frames() const override { return latency_; }
    // The plugin's reset, when the cell is free; processing stays started.
    void reset() override;
    std::string_view name() const override { return name_; }
    // Key: a parameter id in decimal ("12", "+12", leading zeros allowed); the value is queued
    // for the next block. False for any other key, a non-finite value, or a full list. At the
    // next block a value whose id the plugin did not declare is dropped, and any other is held
    // to its parameter's [min, max] before it reaches the plugin.
    bool set_parameter(std::string_view key, double value) override;

    std::size_t pending_params() const { return pending_.size(); }

private:
    std::shared_ptr<RenderCell<HostedProcessor>> cell_;
    std::shared_ptr<const ParamRanges> ranges_;
    std::string name_;
    std::size_t max_block_;
    PendingParams pending_;
    std::uint32_t latency_;
};

// A parameter key read as a decimal unsigned 32-bit id: an optional "+", then digits only.
std::optional<std::uint32_t> parse_param_key(std::string_view key);

}  // namespace orvella
