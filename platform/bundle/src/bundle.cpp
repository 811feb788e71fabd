#include "orvella/platform/bundle.h"

#include <sys/stat.h>

#include <cstddef>
#include <fstream>
#include <string_view>

namespace orvella::platform {
namespace {

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A real Info.plist is a few KiB; one of many document types and localisations stays far below
// this. Reading no more bounds what a bundle can make a probe or an "open" cost in time and
// memory; a larger file is not a property list this host reads.
constexpr std::size_t kMaxPlistBytes = std::size_t(1) << 20;

// What the bundle's Info.plist says about its executable.
struct PlistExecutable {
    bool unreadable = false;          // too large to be a property list: the bundle is not used
    std::optional<std::string> name;  // the executable it names, when it names one
};

// The text of the <string> element that follows <key>CFBundleExecutable</key>, when the
// property list is XML and holds one. Binary property lists, and anything but a regular file,
// are not read.
PlistExecutable plist_executable(const std::string& plist_path) {
    // Opening a FIFO for reading waits for a writer; only a regular file is read.
    if (!is_regular_file(plist_path)) return {};
    std::ifstream in(plist_path, std::ios::binary);
    if (!in) return {};
    // Read in pieces, whatever size the file claims: it may grow while it is read.
    std::string text;
    char piece[64 * 1024];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        text.append(piece, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxPlistBytes) return {.unreadable = true, .name = std::nullopt};
    }
    const std::string_view key = "<key>CFBundleExecutable</key>";
    const auto at = text.find(key);
    if (at == std::string::npos) return {};
    const auto open = text.find("<string>", at + key.size());
    if (open == std::string::npos) return {};
    // Only white space may stand between the key and its value.
    for (auto i = at + key.size(); i < open; ++i) {
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') return {};
    }
    const auto begin = open + std::string_view("<string>").size();
    const auto close = text.find("</string>", begin);
    if (close == std::string::npos || close == begin) return {};
    std::string name = text.substr(begin, close - begin);
    if (name.find('/') != std::string::npos || name == "." || name == "..") return {};
    return {.name = std::move(name)};
}

// The bundle's last path component without its extension ("Foo.clap/" gives "Foo").
std::string bundle_stem(std::string_view dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    const auto slash = dir.rfind('/');
    std::string_view last = slash == std::string_view::npos ? dir : dir.substr(slash + 1);
    const auto dot = last.rfind('.');
    if (dot != std::string_view::npos && dot > 0) last = last.substr(0, dot);
    return std::string(last);
}

}  // namespace

std::optional<std::string> bundle_executable_path(const std::string& bundle_dir) {
    std::string base = bundle_dir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string contents = base + "/Contents";
    PlistExecutable from_plist = plist_executable(contents + "/Info.plist");
    if (from_plist.unreadable) return std::nullopt;
    const std::string name = from_plist.name ? std::move(*from_plist.name) : bundle_stem(base);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::string executable = contents + "/MacOS/" + name;
    if (!is_regular_file(executable)) return std::nullopt;
    return executable;
}

std::optional<std::string> linux_bundle_library_path(const std::string& bundle_dir) {
    std::string base = bundle_dir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string name = bundle_stem(base);
    if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
    std::string library = base + "/Contents/x86_64-linux/" + name + ".so";
    if (!is_regular_file(library)) return std::nullopt;
    return library;
}

}  // namespace orvella::platform
