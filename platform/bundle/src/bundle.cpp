#include "orvella/platform/bundle.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string_view>

namespace orvella::platform {
namespace {

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The text of the <string> element that follows <key>CFBundleExecutable</key>, when the
// property list is XML and holds one. Binary property lists, and anything but a regular file,
// are not read.
std::optional<std::string> plist_executable_name(const std::string& plist_path) {
    // Opening a FIFO for reading waits for a writer; only a regular file is read.
    if (!is_regular_file(plist_path)) return std::nullopt;
    std::ifstream in(plist_path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string_view key = "<key>CFBundleExecutable</key>";
    const auto at = text.find(key);
    if (at == std::string::npos) return std::nullopt;
    const auto open = text.find("<string>", at + key.size());
    if (open == std::string::npos) return std::nullopt;
    // Only white space may stand between the key and its value.
    for (auto i = at + key.size(); i < open; ++i) {
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') return std::nullopt;
    }
    const auto begin = open + std::string_view("<string>").size();
    const auto close = text.find("</string>", begin);
    if (close == std::string::npos || close == begin) return std::nullopt;
    std::string name = text.substr(begin, close - begin);
    if (name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    return name;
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
    std::string name;
    if (auto from_plist = plist_executable_name(contents + "/Info.plist")) {
        name = *from_plist;
    } else {
        name = bundle_stem(base);
    }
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
