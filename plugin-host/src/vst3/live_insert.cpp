/*
 * Runs a VST3 processor as an insert effect over a range of an AudioBuffer. Values from
 * set_parameter wait in a pending queue. They are drained into the processor's input changes only
 * in a block where the shared cell can be held. If it cannot be held, the buffer is left as it is
 * and the values keep waiting.
 */
#include "orvella/plugin_host/vst3/live_insert.h"

#include <algorithm>
#include <cmath>

#include "orvella/plugin_host/clap/live_insert.h"  // parse_param_key

namespace orvella {

Vst3LiveInsert::Vst3LiveInsert(std::shared_ptr<Vst3Cell> cell, std::shared_ptr<const SettableParams> settable,
                               std::string name, std::size_t max_block, std::uint32_t latency)
    : cell_(std::move(cell)),
      settable_(std::move(settable)),
      name_(std::move(name)),
      max_block_(max_block),
      latency_(latency) {}

bool Vst3LiveInsert::set_parameter(std::string_view key, double value) {
    const auto id = parse_param_key(key);
    // Keys that do not parse, non-finite values and ids outside the settable set are refused.
    // Accepted values are clamped to 0..1, and a failed push also returns false.
    if (!id || !std::isfinite(value) || !settable_->contains(*id)) return false;
    return pending_.push(*id, std::clamp(value, 0.0, 1.0));
}

void Vst3LiveInsert::process(AudioBuffer& buffer, std::size_t start, std::size_t frames) {
    if (frames < 1 || frames > max_block_) return;
    // Written as a subtraction so that start + frames cannot overflow.
    if (start > buffer.frames() || frames > buffer.frames() - start) return;
    auto held = cell_->try_hold();
    Vst3Processor* p = held.content();
    if (!p) return;  // busy (pending values wait) or emptied at release

    pending_.drain([&](std::uint32_t id, double value) { p->input_changes->push(id, 0, value); });
    p->inputs.silence(frames);

    const std::size_t e = buffer.channel_count();
    const std::size_t c = p->main_input_channels();
    if (c > 0 && e > 0) {
        for (std::size_t i = 0; i < c; ++i) {
            // Extra plugin inputs reuse the buffer's last channel. For example, a mono buffer
            // feeding a stereo input gives channel 0 to both plugin channels.
            const auto source = buffer.channel(std::min(i, e - 1)).subspan(start, frames);
            std::copy(source.begin(), source.end(), p->inputs.channel(*p->input_main, i));
        }
    }

    if (!p->process(frames)) return;  // the buffer keeps its input

    const std::size_t o = p->main_output_channels();
    if (o == 0) return;
    // Every buffer channel is overwritten. Channels beyond the plugin's output count take its last
    // output channel.
    for (std::size_t j = 0; j < e; ++j) {
        const float* source = p->outputs.channel(*p->output_main, std::min(j, o - 1));
        auto target = buffer.channel_range_mut(j, start, frames);
        std::copy_n(source, target.size(), target.begin());
    }
}

}  // namespace orvella
