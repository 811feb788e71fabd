#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "orvella/plugin_host/cell.h"
#include "orvella/plugin_host/vst3/event_list.h"
#include "orvella/plugin_host/vst3/gui_edits.h"
#include "orvella/plugin_host/vst3/parameter_changes.h"
#include "orvella/plugin_host/vst3/ref.h"
#include "orvella/vst3/processor.h"

namespace orvella {

// The audio buffers of one direction's buses: per bus, per channel, max block samples, with the
// pointer lists and bus records the process call takes. Made once; moving it keeps every
// address it handed out.
struct Vst3Buses {
    static constexpr std::int32_t kMaxBusChannels = 64;

    std::vector<std::vector<std::vector<float>>> samples;  // [bus][channel][frame]
    std::vector<std::vector<float*>> pointers;             // [bus][channel]
    std::vector<vst3::AudioBusBuffers> records;            // [bus]

    Vst3Buses() = default;
    Vst3Buses(const std::vector<std::int32_t>& channels, std::size_t max_block);
    std::size_t count() const { return records.size(); }
    std::size_t channels(std::size_t bus) const { return bus < samples.size() ? samples[bus].size() : 0; }
    float* channel(std::size_t bus, std::size_t index) { return pointers[bus][index]; }
    // Zeroes the first frames of every channel of every bus.
    void silence(std::size_t frames);
};

// Controller numbers per channel in the MIDI map: the 128 controllers, then channel pressure
// (128) and pitch bend (129).
inline constexpr std::size_t kMidiMapControllers = 130;
inline constexpr std::int32_t kUnmapped = -1;
using MidiMap = std::array<std::int32_t, 16 * kMidiMapControllers>;

// The audio side of a hosted VST3 plugin, held in its unit's render cell: buffers, parameter
// changes, events and context of the process call. Everything is made by the unit's start, so
// that processing allocates nothing. Used only by the holder of the cell's lock.
struct Vst3Processor {
    std::optional<std::size_t> input_main;
    std::optional<std::size_t> output_main;
    Vst3Buses inputs;
    Vst3Buses outputs;
    MidiMap midi_map{};
    Ref<vst3::IAudioProcessor> processor;
    Ref<ParameterChanges> input_changes;
    Ref<ParameterChanges> output_changes;
    Ref<EventList> events;
    vst3::ProcessContext context{};
    std::shared_ptr<GuiEdits> gui_edits;
    std::size_t max_block = 0;
    bool has_event_input = false;

    // One process call of min(frames, max block) samples: the pending editor edits go first, the
    // outputs are zeroed, the events are put in offset order. True when the plugin answered
    // kResultOk.
    bool process(std::size_t frames);

    // Hands values set or edited since the last call to the plugin before its state is saved or
    // loaded. With values pending this runs one frame of silent input: plugins built on some
    // frameworks (DPF, LSP) take a value into what they save only from a call that has samples.
    // With nothing pending it is a call of 0 samples. The output is not used.
    void flush();

    // The main bus of a direction when it exists and has channels.
    std::size_t main_input_channels() const { return input_main ? inputs.channels(*input_main) : 0; }
    std::size_t main_output_channels() const { return output_main ? outputs.channels(*output_main) : 0; }
};

using Vst3Cell = RenderCell<Vst3Processor>;

}  // namespace orvella
