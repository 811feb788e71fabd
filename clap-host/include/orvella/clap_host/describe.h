#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvella/clap.h"
#include "orvella/clap_host/entry.h"
#include "orvella/clap_host/outcome.h"

namespace orvella {

// One audio port.
struct PortInfo {
    std::string name;
    std::uint32_t channels = 0;
    bool is_main = false;
};

// One parameter as the host reports it.
struct ParamInfo {
    std::string key;  // the id in decimal: how the application addresses the parameter
    std::string name;
    std::string module;
    std::vector<std::string> value_labels;  // one per step for 2 to 24 values, else empty
    std::optional<std::string> default_text;
    std::optional<std::string> min_text;
    std::optional<std::string> max_text;
    double min = 0.0;
    double max = 0.0;
    double default_value = 0.0;
    bool stepped = false;
};

// One described plugin.
struct PluginInfo {
    std::string uid;     // "clap:{path}:{id}"
    std::string format;  // "clap"
    std::string path;    // as passed
    std::string id;      // as passed
    std::string name;
    std::string vendor;
    std::string version;
    std::vector<std::string> features;
    std::vector<PortInfo> input_ports;
    std::vector<PortInfo> output_ports;
    std::vector<ParamInfo> params;
    std::uint32_t main_input_channels = 0;
    std::uint32_t main_output_channels = 0;
    std::uint32_t latency = 0;
    bool is_instrument = false;
};

// The entry's plugin factory, or "bundle exposes no plugin factory".
Outcome<const clap::clap_plugin_factory*> plugin_factory(const LoadedEntry& entry);

// The first descriptor whose id equals plugin_id exactly, or
// "bundle does not contain plugin id {plugin id}".
Outcome<const clap::clap_plugin_descriptor*> find_descriptor(const clap::clap_plugin_factory& factory,
                                                             const std::string& plugin_id);

// Describes one plugin of a loaded entry: creates an instance with a throwaway request block,
// reads its ports, parameters and (activated at 48000 Hz for the purpose) its latency, and
// destroys it again before returning.
Outcome<PluginInfo> describe(const EntryRef& entry, const std::string& plugin_id, const std::string& path);

// Ports of one direction; the info record is reused between calls, as plugins may expect. A port
// count beyond count_limits::kMaxAudioPorts is refused with its message.
Outcome<std::vector<PortInfo>> read_ports(const clap::clap_plugin_audio_ports& ports, const clap::clap_plugin* plugin,
                                          bool is_input, clap::clap_audio_port_info& info);
// The visible parameters in index order. A count beyond count_limits::kMaxParameters is refused
// with its message.
Outcome<std::vector<ParamInfo>> read_params(const clap::clap_plugin_params& params, const clap::clap_plugin* plugin);
// The plugin's trimmed text for a value, absent when it gives none.
std::optional<std::string> format_value(const clap::clap_plugin_params& params, const clap::clap_plugin* plugin,
                                        clap::clap_id id, double value);
// The decoded string when present and not empty, else the fallback.
std::string cstr_or(const char* text, const std::string& fallback);

}  // namespace orvella
