/*
 * Decides from the bytes of a path whether it names a CLAP or a VST3 bundle, by the extension of
 * its last meaningful component alone. last_name drops "." and empty components and refuses "..".
 * bundle_format then takes the text after that name's last dot, requires it to be valid UTF-8, and
 * compares it to "clap" and "vst3" with only ASCII letters folded.
 */
#include "orvella/plugin_host/catalog.h"

#include "orvella/text.h"

namespace orvella {
namespace {

// The last component that counts: "." and empty components (from repeated or trailing "/")
// never do. None when nothing is left, or when that component is "..".
std::optional<std::string_view> last_name(std::string_view path) {
    std::optional<std::string_view> last;
    std::size_t at = 0;
    // Using "<=" visits the text after the final slash too, or the whole path when there is none;
    // for "x.vst3/." the components are "x.vst3" and ".", so the name is "x.vst3".
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view component = path.substr(at, slash - at);
        if (!component.empty() && component != ".") last = component;
        at = slash + 1;
    }
    if (!last || *last == "..") return std::nullopt;
    return last;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equals_ascii_folded(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_lower(text[i]) != lower[i]) return false;
    return true;
}

}  // namespace

std::optional<BundleFormat> bundle_format(std::string_view path_bytes) {
    const auto name = last_name(path_bytes);
    if (!name) return std::nullopt;
    const auto dot = name->rfind('.');
    // A dot at position 0, as in ".clap", starts the name rather than an extension, so such a name
    // has none.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view extension = name->substr(dot + 1);
    if (extension.empty() || !text::is_valid_utf8(extension)) return std::nullopt;
    if (equals_ascii_folded(extension, "clap")) return BundleFormat::clap;
    if (equals_ascii_folded(extension, "vst3")) return BundleFormat::vst3;
    return std::nullopt;
}

}  // namespace orvella
