/*
 * Runs one audio block through the plugin. Vst3Buses owns float storage for each bus and channel,
 * plus the AudioBusBuffers records that point into it. process drains the editor's pending edits
 * into input parameter changes at offset 0, clears the outputs, fills ProcessData and calls the
 * plugin, then empties the queues and moves the timeline on. flush pushes pending edits through a
 * call of 0 or 1 frame.
 */
#include "orvella/plugin_host/vst3/processor.h"

#include <algorithm>

namespace orvella {

using namespace vst3;

// Each pointer is the data() of an inner vector. Those inner vectors are never resized after this,
// and moving a std::vector keeps its buffer, so the pointers stay valid when the buses are moved.
Vst3Buses::Vst3Buses(const std::vector<std::int32_t>& channels, std::size_t max_block) {
    samples.resize(channels.size());
    pointers.resize(channels.size());
    records.resize(channels.size());
    for (std::size_t bus = 0; bus < channels.size(); ++bus) {
        // No speaker arrangement names more than 64 channels; a larger count from a plugin is
        // nonsense that would otherwise have us allocate max_block samples for each.
        const auto n = static_cast<std::size_t>(std::clamp(channels[bus], 0, kMaxBusChannels));
        // Each channel holds max_block zeroed samples.
        samples[bus].assign(n, std::vector<float>(max_block, 0.0f));
        for (auto& channel : samples[bus]) pointers[bus].push_back(channel.data());
        records[bus].num_channels = static_cast<int32>(n);
        records[bus].silence_flags = 0;
        records[bus].channel_buffers32 = pointers[bus].data();
    }
}

// Clamping to the channel size keeps a count larger than the buffer from writing past it.
void Vst3Buses::silence(std::size_t frames) {
    for (auto& bus : samples) {
        for (auto& channel : bus) std::fill_n(channel.begin(), std::min(frames, channel.size()), 0.0f);
    }
}

// Frames beyond max_block are not processed: a request for 8192 with a max_block of 4096 runs
// 4096. Every drained edit lands at sample offset 0.
bool Vst3Processor::process(std::size_t frames) {
    const std::size_t n = std::min(frames, max_block);
    gui_edits->drain([&](std::uint32_t id, double value) { input_changes->push(id, 0, value); });
    outputs.silence(n);
    // The plugin may have set silence flags on the previous block, so they are cleared before each
    // call.
    for (auto& record : inputs.records) record.silence_flags = 0;
    for (auto& record : outputs.records) record.silence_flags = 0;
    // Events go to the plugin in rising offset order.
    events->sort_by_offset();

    ProcessData data{};
    data.process_mode = kRealtime;
    data.symbolic_sample_size = kSample32;
    data.num_samples = static_cast<int32>(n);  // max_block fits in 32 bits (checked at opening)
    data.num_inputs = static_cast<int32>(inputs.count());
    data.num_outputs = static_cast<int32>(outputs.count());
    data.inputs = inputs.count() ? inputs.records.data() : nullptr;
    data.outputs = outputs.count() ? outputs.records.data() : nullptr;
    data.input_parameter_changes = input_changes.get();
    data.output_parameter_changes = output_changes.get();
    data.input_events = has_event_input ? events.get() : nullptr;
    data.output_events = nullptr;
    data.process_context = &context;
    const tresult answer = processor->process(data);

    input_changes->clear();
    output_changes->clear();
    events->clear();
    // The timeline moves on by n even when the plugin's call fails. A 0-frame call leaves it
    // unchanged.
    context.project_time_samples += static_cast<int64>(n);
    context.continous_time_samples += static_cast<int64>(n);
    return answer == kResultOk;
}

// With no parameter changes a 0-sample call is enough. Otherwise one sample with silent inputs
// carries the changes, which moves the timeline on by 1.
void Vst3Processor::flush() {
    gui_edits->drain([&](std::uint32_t id, double value) { input_changes->push(id, 0, value); });
    if (input_changes->used() == 0) {
        process(0);
        return;
    }
    inputs.silence(1);
    process(1);  // its answer does not matter here: the next block meets a failing plugin again
}

}  // namespace orvella
