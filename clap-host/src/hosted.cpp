/*
 * Reads a CLAP plugin's audio port layout, activates the plugin and builds a processor that owns
 * float buffers for every port, queues parameter and note events, and runs one process call per
 * block. activate_hosted reads the layout before activating, refuses an instance that is shared,
 * and then asks the plugin for latency, parameters and note ports to configure the
 * HostedProcessor. The processor sizes its pointer and port-description arrays once at
 * construction. Each block, process_block points those arrays at its buffers, sorts and hands over
 * the queued events, and clears both event queues. start_processing is called on the first block
 * that has frames.
 */
#include "orvella/clap_host/hosted.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "orvella/clap_host/count_limits.h"

namespace orvella {

using namespace clap;

Outcome<PortLayout> PortLayout::read(const PluginInstance& instance, std::uint32_t default_inputs,
                                     std::uint32_t default_outputs) {
    PortLayout layout;
    // Without the audio ports extension there is one port on each side with the default channel
    // count.
    const auto* ports = instance.ext<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    if (!ports) {
        for (const std::uint32_t channels : {default_inputs, default_outputs}) {
            if (channels > count_limits::kMaxPortChannels) return Failure{count_limits::too_many_port_channels(channels)};
        }
        layout.input_channels = {default_inputs};
        layout.output_channels = {default_outputs};
        // A zero default still leaves one port entry, but with no main port.
        if (default_inputs != 0) layout.main_input = 0;
        if (default_outputs != 0) layout.main_output = 0;
        return layout;
    }
    const clap_plugin* plugin = instance.plugin();
    for (const bool is_input : {true, false}) {
        auto& channels = is_input ? layout.input_channels : layout.output_channels;
        auto& main = is_input ? layout.main_input : layout.main_output;
        // A plugin without a count function has no ports in that direction.
        const std::uint32_t count = ports->count ? ports->count(plugin, is_input) : 0;
        if (count > count_limits::kMaxAudioPorts) return Failure{count_limits::too_many_audio_ports(count)};
        for (std::uint32_t j = 0; j < count; ++j) {
            clap_audio_port_info info;
            // Zeroed so that fields the plugin leaves unwritten read as 0.
            std::memset(&info, 0, sizeof info);
            // A port that cannot be read or has an invalid id keeps its slot with 0 channels, so
            // indices stay aligned with the plugin's own port indices.
            if (ports->get && ports->get(plugin, j, is_input, &info) && info.id != CLAP_INVALID_ID) {
                if (info.channel_count > count_limits::kMaxPortChannels) {
                    return Failure{count_limits::too_many_port_channels(info.channel_count)};
                }
                channels.push_back(info.channel_count);
                // The first port flagged as main wins; later flags are ignored.
                if (!main && (info.flags & CLAP_AUDIO_PORT_IS_MAIN)) main = j;
            } else {
                channels.push_back(0);
            }
        }
        // With no flagged port, port 0 becomes main even when it has 0 channels. For example,
        // unflagged ports of 2 and 6 channels give main 0, so main_input_channels returns 2.
        if (!main && !channels.empty()) main = 0;
    }
    return layout;
}

std::size_t PortLayout::main_input_channels() const {
    // Returns 0 when there is no main port or its index is out of range.
    return main_input && *main_input < input_channels.size() ? input_channels[*main_input] : 0;
}
std::size_t PortLayout::main_output_channels() const {
    return main_output && *main_output < output_channels.size() ? output_channels[*main_output] : 0;
}

namespace {

std::size_t total(const std::vector<std::size_t>& channels) {
    std::size_t sum = 0;
    for (auto c : channels) sum += c;
    return sum;
}

// Gives one entry per port, each with c zeroed channels of frames samples, all allocated here.
std::vector<std::vector<std::vector<float>>> port_buffers(const std::vector<std::size_t>& channels,
                                                          std::size_t frames) {
    std::vector<std::vector<std::vector<float>>> ports;
    ports.reserve(channels.size());
    for (auto c : channels) ports.emplace_back(c, std::vector<float>(frames, 0.0f));
    return ports;
}

// Note messages for plugins that only speak MIDI: velocity 0..1 to 1..127 (0 would be a note-off).
std::uint8_t midi_velocity(double velocity) {
    // For example, 0.5 becomes round(63.5) = 64. push_note clamps velocity to 0..1 first, so the
    // result is at most 127.
    double v = std::round(velocity * 127.0);
    v = std::clamp(v, 0.0, 255.0);
    // A very soft note such as 0.003 rounds to 0 and is raised to 1, so a note-on is never read as
    // a note-off.
    return v == 0.0 ? 1 : static_cast<std::uint8_t>(v);
}

}  // namespace

HostedProcessor::HostedProcessor(InstanceRef instance, PortLayout layout, std::size_t max_frames)
    : instance_(std::move(instance)), layout_(std::move(layout)), max_frames_(max_frames) {
    // The pointer arrays are sized to the total channel count because describe_ports lays every
    // port's channel pointers back to back. Each array keeps at least one element even with no
    // ports or channels.
    input_buffers_ = port_buffers(layout_.input_channels, max_frames_);
    output_buffers_ = port_buffers(layout_.output_channels, max_frames_);
    input_pointers_.resize(std::max<std::size_t>(1, total(layout_.input_channels)));
    output_pointers_.resize(std::max<std::size_t>(1, total(layout_.output_channels)));
    input_ports_.resize(std::max<std::size_t>(1, layout_.input_channels.size()));
    output_ports_.resize(std::max<std::size_t>(1, layout_.output_channels.size()));
}

Outcome<std::pair<HostedPlugin, HostedProcessor>> activate_hosted(InstanceRef instance,
                                                                  std::shared_ptr<ClapRequests> requests,
                                                                  std::uint32_t default_inputs,
                                                                  std::uint32_t default_outputs, double sample_rate,
                                                                  std::size_t max_frames) {
    // The layout is read before activation, so a limit failure leaves the plugin inactive.
    auto read = PortLayout::read(*instance, default_inputs, default_outputs);
    if (!read) return Failure{read.error()};
    PortLayout layout = read.take();
    std::optional<std::string> refused;
    // A shared instance counts as already activated; only its sole owner activates it.
    if (instance.use_count() > 1) {
        refused = "Plugin was already activated";
    } else {
        // The block cap is clamped to the uint32 range, with a minimum of 1 frame.
        const auto max32 = static_cast<std::uint32_t>(std::min<std::size_t>(max_frames, UINT32_MAX));
        refused = instance->activate(sample_rate, 1, max32);
    }
    // activate returns a reason only when it refuses.
    if (refused) return Failure{"the plugin refused to activate: " + *refused};

    const auto* latency_ext = instance->ext<clap_plugin_latency>(CLAP_EXT_LATENCY);
    // Latency is read after activation, and is 0 when the extension or its get function is
    // missing.
    const std::uint32_t latency = latency_ext && latency_ext->get ? latency_ext->get(instance->plugin()) : 0;

    HostedProcessor processor(instance, layout, max_frames);
    processor.latency_ = latency;
    // has_params_ gates push_param.
    processor.has_params_ = instance->extension(CLAP_EXT_PARAMS) != nullptr;
    if (const auto* notes = instance->ext<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS)) {
        clap_note_port_info info;
        std::memset(&info, 0, sizeof info);
        // Only the first input note port is consulted. midi_notes_ is set only when that port
        // offers MIDI but not the CLAP dialect, so push_note then sends raw MIDI.
        if (notes->count && notes->count(instance->plugin(), true) >= 1 && notes->get &&
            notes->get(instance->plugin(), 0, true, &info) && info.id != CLAP_INVALID_ID) {
            processor.midi_notes_ = !(info.supported_dialects & CLAP_NOTE_DIALECT_CLAP) &&
                                    (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI);
        }
    }
    HostedPlugin plugin{std::move(instance), std::move(layout), std::move(requests), max_frames, latency, false};
    return std::pair<HostedPlugin, HostedProcessor>(std::move(plugin), std::move(processor));
}

bool HostedProcessor::push_param(clap_id id, double value) {
    // Rejects non-finite values, plugins without parameters, a full queue and the invalid id. The
    // event is timed at frame 0 of the next block.
    if (!std::isfinite(value) || !has_params_ || input_events_.full() || id == CLAP_INVALID_ID) return false;
    clap_event_param_value event{};
    event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.cookie = nullptr;
    // Under CLAP, -1 leaves note, port, channel and key unspecified, so the value applies to the
    // parameter as a whole.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    return input_events_.push(event.header, sizeof event);
}

// message packs three bytes from the low end: status, then data1, then data2; the top byte is
// dropped. The message is dropped silently when the queue is full.
void HostedProcessor::push_midi(std::uint32_t time, std::uint32_t message) {
    if (input_events_.full()) return;
    clap_event_midi event{};
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    event.port_index = 0;
    event.data[0] = static_cast<std::uint8_t>(message & 0xFF);
    event.data[1] = static_cast<std::uint8_t>((message >> 8) & 0xFF);
    event.data[2] = static_cast<std::uint8_t>((message >> 16) & 0xFF);
    input_events_.push(event.header, sizeof event);
}

void HostedProcessor::push_note(std::uint32_t time, std::uint8_t channel, std::uint8_t key, bool on, double velocity) {
    if (input_events_.full()) return;
    // NaN velocity becomes 0; key is capped at 127 and channel keeps only its low 4 bits.
    velocity = std::isnan(velocity) ? 0.0 : std::clamp(velocity, 0.0, 1.0);
    key = std::min<std::uint8_t>(key, 127);
    channel &= 0x0F;
    if (midi_notes_) {
        // For example, on = true, channel 3, key 60 and velocity 1.0 give status 0x93 and third
        // byte 127, so the message is 0x7F3C93. A note-off sends velocity 0.
        const std::uint32_t status = (on ? 0x90u : 0x80u) + channel;
        const std::uint32_t third = on ? midi_velocity(velocity) : 0;
        push_midi(time, status | (std::uint32_t(key) << 8) | (third << 16));
        return;
    }
    clap_event_note event{};
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, 0};
    event.note_id = -1;
    event.port_index = 0;
    event.channel = channel;
    event.key = key;
    event.velocity = velocity;
    input_events_.push(event.header, sizeof event);
}

// Zeroes the first min(max_frames_, frames) samples of every input channel; outputs are left
// untouched.
void HostedProcessor::silence_inputs(std::size_t frames) {
    const std::size_t n = std::min(max_frames_, frames);
    for (auto& port : input_buffers_) {
        for (auto& channel : port) std::fill_n(channel.begin(), n, 0.0f);
    }
}

const char* HostedProcessor::process_block(std::size_t requested) {
    // With 0 frames the plugin is not called: queued input is dropped and no failure is reported.
    const std::size_t frames = std::min(requested, max_frames_);
    if (frames == 0) {
        input_events_.clear();
        return nullptr;
    }
    // Outputs are zeroed first, so a plugin that writes nothing yields silence.
    for (auto& port : output_buffers_) {
        for (auto& channel : port) std::fill_n(channel.begin(), frames, 0.0f);
    }
    const clap_plugin* p = instance_->plugin();
    // If start_processing refuses, started_ stays false and the next block tries again. The queued
    // events are kept, because the return comes before the queues are cleared.
    if (!started_) {
        if (p->start_processing && !p->start_processing(p)) return kStartRefused;
        started_ = true;
        instance_->note_processing_started();
    }

    bool any_channel = false;
    // Points each clap_audio_buffer at its port's slice of pointers: 32-bit data, no 64-bit data,
    // no latency and no constant mask. any_channel records whether any port has a channel.
    const auto describe_ports = [&](auto& buffers, std::vector<float*>& pointers,
                                    std::vector<clap_audio_buffer>& ports) {
        std::size_t next = 0;
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            float** first = pointers.data() + next;
            for (auto& channel : buffers[i]) pointers[next++] = channel.data();
            ports[i] = {first, nullptr, static_cast<std::uint32_t>(buffers[i].size()), 0, 0};
            any_channel = any_channel || !buffers[i].empty();
        }
    };
    describe_ports(input_buffers_, input_pointers_, input_ports_);
    describe_ports(output_buffers_, output_pointers_, output_ports_);

    // Plugins read their events in time order.
    input_events_.sort_by_time();
    const clap_input_events in = input_events_.view();
    const clap_output_events out = output_events_.view();

    clap_process process{};
    process.steady_time = -1;
    // With no channel anywhere, frames_count is 0, so the plugin handles only the events.
    process.frames_count = any_channel ? static_cast<std::uint32_t>(frames) : 0;
    process.transport = nullptr;
    process.audio_inputs = input_ports_.data();
    process.audio_outputs = output_ports_.data();
    // The counts come from the real buffers, not from the padded arrays.
    process.audio_inputs_count = static_cast<std::uint32_t>(input_buffers_.size());
    process.audio_outputs_count = static_cast<std::uint32_t>(output_buffers_.size());
    process.in_events = &in;
    process.out_events = &out;

    const char* failure = nullptr;
    if (!p->process) {
        failure = kProcessMissing;
    } else {
        const clap_process_status status = p->process(p, &process);
        // Any status outside continue..sleep, including the error status, is a failure.
        if (status < CLAP_PROCESS_CONTINUE || status > CLAP_PROCESS_SLEEP) failure = kProcessFailed;
    }
    // Both queues are cleared whether or not process succeeded, so any events the plugin wrote out
    // are discarded.
    output_events_.clear();
    input_events_.clear();
    return failure;
}

// Calls the plugin's reset if it has one and drops queued events; buffers and started_ are
// unchanged.
void HostedProcessor::reset() {
    const clap_plugin* p = instance_->plugin();
    if (p->reset) p->reset(p);
    input_events_.clear();
    output_events_.clear();
}

}  // namespace orvella
