#include "orvella/plugin_host/clap/retained_entry.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "orvella/platform/bundle.h"
#include "orvella/platform/loadable_file.h"
#include "orvella/platform/os_error.h"

namespace orvella {
namespace {

using clap::clap_plugin_entry;

// Every entry ever loaded, by path text exactly as given. Entries are never released.
std::mutex loaded_mutex;
std::map<std::string, EntryRef, std::less<>> loaded;

// The same entries by the address of their "clap_entry", so that one library reached through
// two path texts is initialised once. Held during the check and the initialisation.
std::mutex init_mutex;
std::map<const clap_plugin_entry*, EntryRef> by_address;

// The last path component's extension, Path-style: the text after the last "."; a name that
// starts with its only "." or that is ".." has none.
std::optional<std::string_view> extension_of(std::string_view name) {
    if (name.empty() || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// The nearest of the path and its ancestors whose last component has the extension "clap",
// else the path itself: what a plugin's init is told its bundle is.
std::string clap_bundle_of(const std::string& path) {
    std::string_view p = path;
    while (!p.empty()) {
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        if (p == "/") break;
        const auto slash = p.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
        if (name != "." && extension_of(name) == std::string_view("clap")) return std::string(p);
        if (slash == std::string_view::npos) break;
        p = slash == 0 ? std::string_view("/") : p.substr(0, slash);
    }
    return path;
}

std::string dl_error_text() {
    const char* text = dlerror();
    return text ? std::string(text) : std::string();
}

Outcome<EntryRef> load(const std::string& path) {
    if (path.find('\0') != std::string::npos) return Failure{"file name contained an unexpected NUL byte"};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        return Failure{platform::os_error_text(error)};
    }
    std::string executable;
    std::string init_path;
    if (S_ISDIR(st.st_mode)) {
        auto found = platform::bundle_executable_path(path);
        if (!found) return Failure{"Failed to resolve plugin entry path"};
        executable = *found;
        init_path = path;
    } else {
        executable = path;
        init_path = clap_bundle_of(path);
    }
    // dlopen searches the library path for a name without "/"; the file checked above is the
    // one in the working directory, so name it as such.
    if (executable.find('/') == std::string::npos) executable = "./" + executable;
    // A FIFO would block the loader and a cut file would crash it; refuse both as it would
    // refuse a file it can read: the file, then the reason.
    if (auto reason = platform::unsafe_to_load(executable)) {
        return Failure{"Failed to load plugin descriptor library: " + executable + ": " + *reason};
    }

    dlerror();
    void* library = dlopen(executable.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        std::string text = dl_error_text();
        if (text.empty()) text = "dlopen failed, but system did not report the error";
        return Failure{"Failed to load plugin descriptor library: " + text};
    }
    dlerror();
    const auto* entry = static_cast<const clap_plugin_entry*>(dlsym(library, clap::CLAP_ENTRY_SYMBOL));
    if (!entry) {
        const std::string text = dl_error_text();
        dlclose(library);
        if (text.empty()) return Failure{"Plugin entry pointer is null"};
        return Failure{"Failed to load plugin descriptor library: " + text};
    }

    std::lock_guard guard(init_mutex);
    if (auto known = by_address.find(entry); known != by_address.end()) {
        dlclose(library);  // the library stays loaded through the first handle
        return known->second;
    }
    const auto version = entry->clap_version;
    if (version.major == 0 || !entry->init) {
        dlclose(library);
        return Failure{"Incompatible CLAP version: plugin is v" + std::to_string(version.major) + "." +
                       std::to_string(version.minor) + "." + std::to_string(version.revision) + ", host is v" +
                       std::to_string(clap::CLAP_VERSION.major) + "." + std::to_string(clap::CLAP_VERSION.minor) +
                       "." + std::to_string(clap::CLAP_VERSION.revision)};
    }
    if (!entry->init(init_path.c_str())) {
        dlclose(library);
        return Failure{"Plugin entry initialization failed"};
    }
    auto loaded_entry = std::make_shared<const LoadedEntry>(LoadedEntry{library, entry});
    by_address.emplace(entry, loaded_entry);
    return EntryRef(loaded_entry);
}

}  // namespace

Outcome<EntryRef> retained_entry(const std::string& path) {
    {
        std::lock_guard guard(loaded_mutex);
        if (auto found = loaded.find(path); found != loaded.end()) return found->second;
    }
    auto result = load(path);
    if (!result) return Failure{"could not load " + path + ": " + result.error()};
    std::lock_guard guard(loaded_mutex);
    loaded.insert_or_assign(path, result.value());
    return result.value();
}

}  // namespace orvella
