#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvella/clap_host/outcome.h"

namespace orvella {

// One plugin of a bundle, as the host application needs it before offering the plugin.
struct FoundPlugin {
    std::string format;     // "clap" or "vst3"
    std::string path;       // the bundle path text, the same for every plugin of the bundle
    std::string plugin_id;  // what "open" takes later: the CLAP id, or the VST3 class id in hex
    std::string name;
    std::string vendor;
    bool is_instrument = false;

    bool operator==(const FoundPlugin&) const = default;
};

enum class BundleFormat { clap, vst3 };

// The format named by the extension of the path's last component ("clap" or "vst3" in any
// ASCII letter case), judged as a file-system path: repeated or trailing "/" and "." components
// after the first do not count. None for a name without an extension or with another one.
std::optional<BundleFormat> bundle_format(std::string_view path_bytes);

// The plugins of one CLAP or VST3 bundle, in factory order. The path bytes are read as UTF-8,
// invalid sequences replaced, and that text is what records and messages carry. A CLAP bundle
// is loaded for good and every plugin in it is fully described (one plugin that cannot be
// described fails the whole bundle); a VST3 bundle only has its audio classes listed, and its
// module is released again before returning. Main thread only.
// Messages: "{path} is not a plugin bundle this build can host", "bundle exposes no plugin
// factory", and those of loading and describing the bundle's plugins.
Outcome<std::vector<FoundPlugin>> describe_bundle(std::string_view path_bytes);

}  // namespace orvella
