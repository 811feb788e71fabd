/*
 * Gathers what a bundle says about one plugin without keeping it. The factory and descriptor are
 * found by id, then a short-lived instance is created to query its audio ports, parameters and
 * latency, and everything is folded into a PluginInfo. Readers turn a missing or failing callback
 * into a fallback or a skipped entry. Only a missing factory, an unknown id, a refused
 * instantiation or a count beyond the hosting limits ends the description with a message.
 */
#include "orvella/clap_host/describe.h"

#include <cmath>
#include <cstring>

#include "orvella/clap_host/count_limits.h"
#include "orvella/clap_host/host.h"
#include "orvella/text.h"

namespace orvella {

using namespace clap;
using text::decode_cstr;
using text::decode_field;

// Null text and text that decodes to nothing both give the fallback, so a descriptor with an empty
// name still gets a usable label.
std::string cstr_or(const char* text, const std::string& fallback) {
    if (text) {
        std::string decoded = decode_cstr(text);
        if (!decoded.empty()) return decoded;
    }
    return fallback;
}

Outcome<const clap_plugin_factory*> plugin_factory(const LoadedEntry& entry) {
    const clap_plugin_factory* factory = nullptr;
    // An absent entry or get_factory callback leads to the same message as a factory the bundle
    // refuses to give.
    if (entry.entry && entry.entry->get_factory) {
        factory = static_cast<const clap_plugin_factory*>(entry.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    if (!factory) return Failure{"bundle exposes no plugin factory"};
    return factory;
}

Outcome<const clap_plugin_descriptor*> find_descriptor(const clap_plugin_factory& factory,
                                                       const std::string& plugin_id) {
    // A missing count callback counts as zero plugins, and a missing descriptor callback stops the
    // scan, so both end in the not-found message.
    const std::uint32_t count = factory.get_plugin_count ? factory.get_plugin_count(&factory) : 0;
    for (std::uint32_t i = 0; i < count && factory.get_plugin_descriptor; ++i) {
        const clap_plugin_descriptor* descriptor = factory.get_plugin_descriptor(&factory, i);
        if (!descriptor || !descriptor->id) continue;
        if (decode_cstr(descriptor->id) == plugin_id) return descriptor;
    }
    return Failure{"bundle does not contain plugin id " + plugin_id};
}

// The caller's info struct is reused for every port of both directions. A port whose query fails
// or reports CLAP's invalid id becomes a placeholder named by its index, with 0 channels and not
// main.
Outcome<std::vector<PortInfo>> read_ports(const clap_plugin_audio_ports& ports, const clap_plugin* plugin,
                                          bool is_input, clap_audio_port_info& info) {
    std::vector<PortInfo> list;
    const std::uint32_t count = ports.count ? ports.count(plugin, is_input) : 0;
    if (count > count_limits::kMaxAudioPorts) return Failure{count_limits::too_many_audio_ports(count)};
    bool any_main = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (ports.get && ports.get(plugin, i, is_input, &info) && info.id != CLAP_INVALID_ID) {
            const bool is_main = (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0;
            any_main = any_main || is_main;
            list.push_back({decode_field(info.name, sizeof info.name), info.channel_count, is_main});
        } else {
            list.push_back({"Port " + std::to_string(i), 0, false});
        }
    }
    // When no port claims to be main, the first is made main, so two unmarked inputs give port 0
    // as the main input.
    if (!any_main && !list.empty()) list.front().is_main = true;
    return list;
}

std::optional<std::string> format_value(const clap_plugin_params& params, const clap_plugin* plugin, clap_id id,
                                        double value) {
    if (!params.value_to_text) return std::nullopt;
    // The zeroed buffer and decode_field together cope with a plugin that fills all 256 bytes
    // without a terminator: the whole buffer is then read.
    char buffer[256] = {};
    if (!params.value_to_text(plugin, id, value, buffer, sizeof buffer)) return std::nullopt;
    std::string text(text::trim_white_space(decode_field(buffer, sizeof buffer)));
    if (text.empty()) return std::nullopt;
    return text;
}

namespace {

// Rounds to the nearest integer, halves away from zero, as an unsigned count (NaN and
// negatives give 0; values beyond the range saturate).
std::uint64_t step_count(double span) {
    // Written as a negated comparison so that NaN, which compares false, also returns 0.
    if (!(span > 0)) return 0;
    const double r = std::round(span);
    // This constant becomes 2^64 as a double, so any rounded span there or above saturates instead
    // of overflowing the cast.
    if (r >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(r);
}

std::vector<std::string> value_labels(const clap_plugin_params& params, const clap_plugin* plugin, clap_id id,
                                      double min, double max) {
    std::vector<std::string> labels;
    if (!std::isfinite(min) || !std::isfinite(max) || min > max) return labels;
    // For min 0 and max 3, steps is 3 and text is asked for 0, 1, 2 and 3. Fewer than one step or
    // more than 23 gives no labels.
    const std::uint64_t steps = step_count(max - min);
    if (steps < 1 || steps > 23) return labels;
    for (std::uint64_t k = 0; k <= steps; ++k) {
        auto text = format_value(params, plugin, id, min + double(k));
        // One value without text drops every label, so the list is either complete or empty.
        if (!text) return {};
        labels.push_back(std::move(*text));
    }
    return labels;
}

}  // namespace

Outcome<std::vector<ParamInfo>> read_params(const clap_plugin_params& params, const clap_plugin* plugin) {
    std::vector<ParamInfo> list;
    const std::uint32_t count = params.count ? params.count(plugin) : 0;
    if (count > count_limits::kMaxParameters) return Failure{count_limits::too_many_parameters(count)};
    clap_param_info info;
    std::memset(&info, 0, sizeof info);
    for (std::uint32_t index = 0; index < count; ++index) {
        // A parameter whose information can't be read is left out, not given a placeholder. Hidden
        // ones and CLAP's invalid id are also left out, while read-only ones are kept.
        if (!params.get_info || !params.get_info(plugin, index, &info)) continue;
        if (info.id == CLAP_INVALID_ID || (info.flags & CLAP_PARAM_IS_HIDDEN)) continue;
        ParamInfo p;
        // The key is the id in decimal, so id 42 becomes "42".
        p.key = std::to_string(info.id);
        p.name = decode_field(info.name, sizeof info.name);
        p.module = decode_field(info.module, sizeof info.module);
        p.min = info.min_value;
        p.max = info.max_value;
        p.default_value = info.default_value;
        p.stepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
        const clap_id id = info.id;
        p.default_text = format_value(params, plugin, id, p.default_value);
        p.min_text = format_value(params, plugin, id, p.min);
        p.max_text = format_value(params, plugin, id, p.max);
        if (p.stepped) p.value_labels = value_labels(params, plugin, id, p.min, p.max);
        list.push_back(std::move(p));
    }
    return list;
}

Outcome<PluginInfo> describe(const EntryRef& entry, const std::string& plugin_id, const std::string& path) {
    auto factory = plugin_factory(*entry);
    if (!factory) return Failure{factory.error()};
    auto found = find_descriptor(*factory.value(), plugin_id);
    if (!found) return Failure{found.error()};
    const clap_plugin_descriptor* descriptor = found.value();

    PluginInfo info;
    info.name = cstr_or(descriptor->name, plugin_id);
    info.vendor = cstr_or(descriptor->vendor, "Unknown");
    info.version = decode_cstr(descriptor->version);
    if (descriptor->features) {
        for (auto* feature = descriptor->features; *feature; ++feature) info.features.push_back(decode_cstr(*feature));
    }

    // A fresh request block is passed, so nothing the plugin asks for while being described
    // reaches any other instance.
    auto created = instantiate(entry, descriptor->id, std::make_shared<ClapRequests>());
    if (!created) return Failure{created.error()};
    // The instance goes when this function returns, on every path (deactivated first).
    InstanceRef instance = created.take();
    const clap_plugin* plugin = instance->plugin();

    const clap_plugin_audio_ports* ports = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_latency* latency = nullptr;
    if (plugin->get_extension) {
        ports = instance->ext<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
        params = instance->ext<clap_plugin_params>(CLAP_EXT_PARAMS);
        latency = instance->ext<clap_plugin_latency>(CLAP_EXT_LATENCY);
    }

    if (ports) {
        clap_audio_port_info port_info;
        std::memset(&port_info, 0, sizeof port_info);
        auto inputs = read_ports(*ports, plugin, true, port_info);
        if (!inputs) return Failure{inputs.error()};
        auto outputs = read_ports(*ports, plugin, false, port_info);
        if (!outputs) return Failure{outputs.error()};
        info.input_ports = inputs.take();
        info.output_ports = outputs.take();
    } else {
        // Without the audio-ports extension the plugin is described as one stereo main port each
        // way.
        info.input_ports = {{"Main", 2, true}};
        info.output_ports = {{"Main", 2, true}};
    }
    // The main channel counts come from the first main port of each direction.
    for (const auto& port : info.input_ports) {
        if (port.is_main) {
            info.main_input_channels = port.channels;
            break;
        }
    }
    for (const auto& port : info.output_ports) {
        if (port.is_main) {
            info.main_output_channels = port.channels;
            break;
        }
    }
    bool instrument_feature = false;
    for (const auto& feature : info.features) instrument_feature = instrument_feature || feature == "instrument";
    // A plugin counts as an instrument if its features say so, or if it has main output channels
    // but no main input channels.
    info.is_instrument =
        instrument_feature || (info.main_input_channels == 0 && info.main_output_channels != 0);

    if (params) {
        auto list = read_params(*params, plugin);
        if (!list) return Failure{list.error()};
        info.params = list.take();
    }

    // activate returns a message on refusal and nothing on success, so latency is read only while
    // active, then the instance is deactivated. A refused activation leaves the latency as it was.
    if (latency && !instance->activate(48000.0, 1, 512)) {
        info.latency = latency->get ? latency->get(plugin) : 0;
        instance->deactivate();
    }

    // With path /p/a.clap and id x.y the uid is clap:/p/a.clap:x.y.
    info.uid = "clap:" + path + ":" + plugin_id;
    info.format = "clap";
    info.path = path;
    info.id = plugin_id;
    return info;
}

}  // namespace orvella
