#include "orvella/plugin_host/clap/live_insert.h"

#include <algorithm>
#include <cmath>

namespace orvella {

std::optional<std::uint32_t> parse_param_key(std::string_view key) {
    if (!key.empty() && key.front() == '+') key.remove_prefix(1);
    if (key.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

ClapLiveInsert::ClapLiveInsert(std::shared_ptr<RenderCell<HostedProcessor>> cell,
                               std::shared_ptr<const ParamRanges> ranges, std::string name, std::size_t max_block,
                               std::uint32_t latency)
    : cell_(std::move(cell)),
      ranges_(std::move(ranges)),
      name_(std::move(name)),
      max_block_(max_block),
      latency_(latency) {}

void ClapLiveInsert::process(AudioBuffer& buffer, std::size_t start, std::size_t frames) {
    if (frames < 1 || frames > max_block_) return;
    if (start > buffer.frames() || frames > buffer.frames() - start) return;
    auto held = cell_->try_hold();
    HostedProcessor* processor = held.content();
    if (!processor) return;  // busy (pending values wait) or emptied at release

    // Values from a channel are held to what the plugin declared here, where they leave for it:
    // an undeclared id or a value out of range may crash a plugin that trusts its host.
    pending_.drain([&](std::uint32_t id, double value) {
        if (const std::optional<double> admitted = ranges_->admit(id, value)) processor->push_param(id, *admitted);
    });

    const PortLayout& layout = processor->layout();
    const std::size_t e = buffer.channel_count();
    const std::size_t c = layout.main_input_channels();
    const std::size_t o = layout.main_output_channels();
    const std::size_t g = std::min(e, c);
    const std::size_t f = std::min(e, o);
    if (g == 0 || f == 0) return;  // the drained values stay queued in the processor

    processor->silence_inputs(frames);
    auto& input = processor->input_port(*layout.main_input);
    for (std::size_t i = 0; i < g; ++i) {
        const auto source = buffer.channel(i).subspan(start, frames);
        std::copy(source.begin(), source.end(), input[i].begin());
    }
    if (g == 1 && input.size() > 1) std::copy_n(input[0].begin(), frames, input[1].begin());

    if (processor->process_block(frames) != nullptr) return;  // the buffer stays as it was

    auto& output = processor->output_port(*layout.main_output);
    for (std::size_t i = 0; i < e; ++i) {
        const auto& source = output[std::min(i, f - 1)];
        auto target = buffer.channel_range_mut(i, start, frames);
        std::copy_n(source.begin(), target.size(), target.begin());
    }
}

void ClapLiveInsert::reset() {
    auto held = cell_->try_hold();
    if (HostedProcessor* processor = held.content()) processor->reset();
}

bool ClapLiveInsert::set_parameter(std::string_view key, double value) {
    const auto id = parse_param_key(key);
    if (!id || !std::isfinite(value)) return false;
    return pending_.push(*id, value);
}

}  // namespace orvella
