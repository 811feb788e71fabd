/*
 * Lists the plugins in one bundle as FoundPlugin records tagged "clap" or "vst3", choosing the
 * reader by the path's extension. For CLAP, the entry is retained, the factory's ids are copied
 * out first, and then each id is described in turn. Any one failure fails the whole bundle. For
 * VST3, the loaded module's classes are moved into the records, and the instrument flag comes from
 * each class's sub-categories.
 */
#include <utility>

#include "orvella/clap_host/describe.h"
#include "orvella/plugin_host/catalog.h"
#include "orvella/plugin_host/clap/retained_entry.h"
#include "orvella/plugin_host/vst3/module.h"
#include "orvella/text.h"

namespace orvella {
namespace {

// The ids of every usable descriptor, gathered before any plugin is created, so that a plugin
// which changes its factory's list while being described cannot change what is visited.
std::vector<std::string> clap_plugin_ids(const clap::clap_plugin_factory& factory) {
    std::vector<std::string> ids;
    // A factory without a count function counts as empty, and one without a descriptor getter ends
    // the loop, so a partial factory yields fewer ids instead of a call through a null pointer.
    const std::uint32_t count = factory.get_plugin_count ? factory.get_plugin_count(&factory) : 0;
    for (std::uint32_t i = 0; i < count && factory.get_plugin_descriptor; ++i) {
        const clap::clap_plugin_descriptor* descriptor = factory.get_plugin_descriptor(&factory, i);
        if (descriptor && descriptor->id) ids.push_back(text::decode_cstr(descriptor->id));
    }
    return ids;
}

Outcome<std::vector<FoundPlugin>> describe_clap_bundle(const std::string& path) {
    auto entry = retained_entry(path);
    if (!entry) return Failure{entry.error()};
    auto factory = plugin_factory(*entry.value());
    if (!factory) return Failure{factory.error()};

    std::vector<FoundPlugin> found;
    for (const std::string& id : clap_plugin_ids(*factory.value())) {
        auto info = describe(entry.value(), id, path);
        // One plugin that cannot be described discards every record already gathered for this
        // bundle.
        if (!info) return Failure{info.error()};
        PluginInfo& described = info.value();
        found.push_back({"clap", path, id, std::move(described.name), std::move(described.vendor),
                         described.is_instrument});
    }
    return found;
}

Outcome<std::vector<FoundPlugin>> describe_vst3_bundle(const std::string& path) {
    auto module = Vst3Module::load(path);
    if (!module) return Failure{module.error()};
    std::vector<FoundPlugin> found;
    // The strings are moved out of the module's class list, which is not read again, since the
    // module is let go when this returns.
    for (Vst3Class& audio_class : module.value()->classes()) {
        const bool is_instrument = Vst3Class::is_instrument(audio_class.sub_categories);
        found.push_back({"vst3", path, std::move(audio_class.cid), std::move(audio_class.name),
                         std::move(audio_class.vendor), is_instrument});
    }
    return found;
}

}  // namespace

Outcome<std::vector<FoundPlugin>> describe_bundle(std::string_view path_bytes) {
    const std::string path = text::decode_lossy(path_bytes);
    // The format is judged on the raw bytes, while the decoded text is used for loading and for
    // messages.
    const auto format = bundle_format(path_bytes);
    if (!format) return Failure{path + " is not a plugin bundle this build can host"};
    return *format == BundleFormat::clap ? describe_clap_bundle(path) : describe_vst3_bundle(path);
}

}  // namespace orvella
