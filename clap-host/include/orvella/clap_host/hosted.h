#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "orvella/clap.h"
#include "orvella/clap_host/event_lists.h"
#include "orvella/clap_host/host.h"
#include "orvella/clap_host/outcome.h"

namespace orvella {

// Which audio ports a plugin has and which of them are main.
struct PortLayout {
    std::optional<std::size_t> main_input;
    std::optional<std::size_t> main_output;
    std::vector<std::size_t> input_channels;   // per input port, in index order
    std::vector<std::size_t> output_channels;  // per output port

    // Read from "clap.audio-ports"; without it one port each way with the default channel
    // counts (main when not 0). Every port gets buffers of its channel count, so a port count or
    // a port's channel count beyond the count limits is refused with its message.
    static Outcome<PortLayout> read(const PluginInstance& instance, std::uint32_t default_inputs,
                                    std::uint32_t default_outputs);

    // Channel count of the main port of a direction; 0 when there is none or its index is out
    // of range.
    std::size_t main_input_channels() const;
    std::size_t main_output_channels() const;
};

// The main-thread side of an activated plugin.
struct HostedPlugin {
    InstanceRef instance;
    PortLayout layout;
    std::shared_ptr<ClapRequests> requests;
    std::size_t max_frames = 0;
    std::uint32_t latency = 0;
    bool gui_created = false;
};

// The audio side of an activated plugin: channel buffers, CLAP buffer descriptors and event
// lists, all sized at activation so that a block allocates nothing. Used only by the thread
// holding its render cell.
class HostedProcessor {
public:
    static constexpr std::size_t kEventCapacity = 1024;

    // Queue events for the next block. push_param answers whether the value was queued.
    bool push_param(clap::clap_id id, double value);
    void push_midi(std::uint32_t time, std::uint32_t message);
    void push_note(std::uint32_t time, std::uint8_t channel, std::uint8_t key, bool on, double velocity);

    // Runs one block of min(frames, max_frames) frames over the input buffers, leaving the
    // plugin's output in the output buffers. Null on success, else a static message (nothing
    // here allocates, the message included).
    const char* process_block(std::size_t frames);

    // The plugin's reset, with both event lists emptied; processing stays started.
    void reset();

    const PortLayout& layout() const { return layout_; }
    std::size_t max_frames() const { return max_frames_; }
    std::uint32_t latency() const { return latency_; }
    bool has_params() const { return has_params_; }
    bool midi_notes() const { return midi_notes_; }
    bool started() const { return started_; }
    std::size_t queued_events() const { return input_events_.size(); }
    const InputEventList& input_events() const { return input_events_; }
    const OutputEventList& output_events() const { return output_events_; }

    // Channel sample buffers (max_frames samples each).
    std::vector<std::vector<float>>& input_port(std::size_t port) { return input_buffers_[port]; }
    std::vector<std::vector<float>>& output_port(std::size_t port) { return output_buffers_[port]; }
    std::size_t input_port_count() const { return input_buffers_.size(); }
    std::size_t output_port_count() const { return output_buffers_.size(); }
    // Zeroes the first min(max_frames, frames) samples of every input channel.
    void silence_inputs(std::size_t frames);

    const clap::clap_plugin* plugin() const { return instance_->plugin(); }

private:
    friend Outcome<std::pair<HostedPlugin, HostedProcessor>> activate_hosted(
        InstanceRef, std::shared_ptr<ClapRequests>, std::uint32_t, std::uint32_t, double, std::size_t);
    HostedProcessor(InstanceRef instance, PortLayout layout, std::size_t max_frames);

    InstanceRef instance_;
    bool started_ = false;
    PortLayout layout_;
    std::vector<std::vector<std::vector<float>>> input_buffers_;
    std::vector<std::vector<std::vector<float>>> output_buffers_;
    std::vector<float*> input_pointers_;
    std::vector<float*> output_pointers_;
    std::vector<clap::clap_audio_buffer> input_ports_;
    std::vector<clap::clap_audio_buffer> output_ports_;
    InputEventList input_events_{kEventCapacity};
    OutputEventList output_events_{kEventCapacity};
    std::size_t max_frames_ = 0;
    std::uint32_t latency_ = 0;
    bool has_params_ = false;
    bool midi_notes_ = false;
};

// Activates the instance (the caller's only reference) at the rate and maximum block, reads
// its layout and latency and builds its processor. Messages:
// "the plugin refused to activate: {reason}".
Outcome<std::pair<HostedPlugin, HostedProcessor>> activate_hosted(InstanceRef instance,
                                                                  std::shared_ptr<ClapRequests> requests,
                                                                  std::uint32_t default_inputs,
                                                                  std::uint32_t default_outputs, double sample_rate,
                                                                  std::size_t max_frames);

// Messages of process_block.
inline constexpr const char* kStartRefused = "the plugin refused to start processing: Could not start processing";
inline constexpr const char* kProcessMissing = "the plugin failed while processing: Plugin's process function is null";
inline constexpr const char* kProcessFailed = "the plugin failed while processing: Could not process";

}  // namespace orvella
