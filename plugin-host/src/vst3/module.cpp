/*
 * Loads a VST3 bundle's shared library, enters it and wraps its plugin factory in a shared
 * Vst3Module. A process-wide map of weak pointers, keyed by path, lets a later load of the same
 * path return the module while it is still alive. The destructor does these steps in order: it
 * releases the run loop's handlers for the module's serial, drops the factory, runs the module's
 * exit and erases an expired map entry. It leaves the library itself open. classes() turns the
 * factory's audio-effect classes into Vst3Class records, and is_instrument reads their
 * sub-category text.
 */
#include "orvella/plugin_host/vst3/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "orvella/platform/bundle.h"
#include "orvella/platform/loadable_file.h"
#include "orvella/plugin_host/vst3/editor_run_loop.h"
#include "orvella/plugin_host/vst3/text.h"

namespace orvella {
namespace {

using namespace vst3;

// Modules in use, by path text exactly as given, so that a second load of a path reuses the
// module instead of entering the library again.
std::mutex modules_mutex;
// Weak pointers keep the map from holding modules alive. An entry whose module has died stays
// until that module's destructor erases it or a new load replaces it.
std::map<std::string, std::weak_ptr<Vst3Module>> modules;

// stat follows symbolic links, and any stat failure counts as "not a directory".
bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void* symbol(void* library, const char* name) { return dlsym(library, name); }

}  // namespace

// Splits the text on '|' and answers true when any piece equals "instrument" with ASCII case
// ignored. For example "Fx|Instrument|Synth" matches on its second piece. Pieces with spaces
// around the word do not match, because the length must be exactly 10.
bool Vst3Class::is_instrument(std::string_view sub_categories) {
    if (sub_categories.empty()) return false;
    std::size_t start = 0;
    // The bound is "<=" so that the empty piece after a trailing '|' is still looked at. The loop
    // actually ends through the break once no further '|' is found.
    while (start <= sub_categories.size()) {
        const auto bar = sub_categories.find('|', start);
        const auto piece = sub_categories.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (piece.size() == 10) {
            bool same = true;
            for (std::size_t i = 0; i < 10 && same; ++i) {
                char c = piece[i];
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
                same = c == "instrument"[i];
            }
            if (same) return true;
        }
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return false;
}

// The mutex is held only for the lookup and the final insert, not across dlopen or the entry call.
// The map therefore ends up holding whichever load of a path finished last.
Outcome<std::shared_ptr<Vst3Module>> Vst3Module::load(const std::string& path) {
    {
        std::lock_guard guard(modules_mutex);
        if (auto found = modules.find(path); found != modules.end()) {
            if (auto held = found->second.lock()) return held;
        }
    }
    // An embedded NUL would silently shorten the path that c_str() gives to stat and dlopen.
    if (path.empty() || path.find('\0') != std::string::npos) return Failure{path + " is not a usable path"};
    if (!is_directory(path)) return Failure{path + " is not a bundle"};
    const auto library_path = platform::linux_bundle_library_path(path);
    if (!library_path) return Failure{"could not load the code in " + path};
    // A cut library would crash the loader; it is refused like one the loader turns down.
    if (auto reason = platform::unsafe_to_load(*library_path)) {
        std::fprintf(stderr, "vst3: %s: %s\n", library_path->c_str(), reason->c_str());
        return Failure{"could not load the code in " + path};
    }
    // RTLD_LOCAL keeps each plugin's symbols out of the global namespace, so two plugins exporting
    // the same names do not bind to each other. RTLD_LAZY resolves functions at their first call.
    void* library = dlopen(library_path->c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        // The message names the bundle; the loader's own reason helps whoever reads the log.
        if (const char* reason = dlerror()) std::fprintf(stderr, "vst3: %s\n", reason);
        return Failure{"could not load the code in " + path};
    }

    // The entry function is optional. Only GetPluginFactory is required.
    const auto entry = reinterpret_cast<ModuleEntryFn>(symbol(library, kModuleEntryName));
    const auto get_factory = reinterpret_cast<GetPluginFactoryFn>(symbol(library, kGetPluginFactoryName));
    if (!get_factory) {
        dlclose(library);
        return Failure{path + " is not a VST3 plugin (no GetPluginFactory)"};
    }
    ModuleExitFn exit = nullptr;
    // The exit function is looked up only after a successful entry, so a library without an entry
    // function is never exited.
    if (entry) {
        if (!entry(library)) {
            dlclose(library);
            return Failure{path + " refused to initialise"};
        }
        exit = reinterpret_cast<ModuleExitFn>(symbol(library, kModuleExitName));
    }
    // adopt takes over the reference that GetPluginFactory returns without adding one of its own.
    auto factory = Ref<IPluginFactory>::adopt(get_factory());
    // Failure paths undo in reverse order: exit first, then dlclose.
    if (!factory) {
        if (exit) exit();
        dlclose(library);
        return Failure{path + " returned no plugin factory"};
    }

    // The module takes over the factory reference, the exit function and the library handle.
    std::shared_ptr<Vst3Module> module(new Vst3Module(path, std::move(factory), exit, library));
    std::lock_guard guard(modules_mutex);
    modules.insert_or_assign(path, module);
    return module;
}

// The counter is atomic so that modules loaded on different threads still get distinct serials.
std::uint64_t Vst3Module::next_serial() {
    static std::atomic<std::uint64_t> next{1};  // 1 on: 0 is the run loop's "no module"
    return next.fetch_add(1);
}

Vst3Module::~Vst3Module() {
    // Handlers that the module's views never took back would otherwise be called after its exit
    // has torn down what they use; their releases still find the module's code entered.
    EditorRunLoop::shared().release_owner(serial_);
    // The factory's last reference goes before the exit runs, so its release still finds the
    // module's code entered.
    factory_.reset();
    if (const ModuleExitFn exit = std::exchange(exit_, nullptr)) exit();
    // library_ stays open on purpose (see the class comment).
    std::lock_guard guard(modules_mutex);
    // A newer load of the same path may already have replaced this entry with a live module. Only
    // an expired entry is erased.
    if (auto found = modules.find(path_); found != modules.end() && found->second.expired()) modules.erase(found);
}

std::vector<Vst3Class> Vst3Module::classes() const {
    IPluginFactory* factory = factory_.get();
    if (!factory) {
        std::fputs("a loaded module has a factory\n", stderr);
        std::abort();
    }
    PFactoryInfo factory_info{};
    std::string factory_vendor;
    // The factory's vendor stands in for any class that names no vendor of its own.
    if (factory->getFactoryInfo(&factory_info) == kResultOk) {
        factory_vendor = read_chars(factory_info.vendor, sizeof factory_info.vendor);
    }
    // IPluginFactory2 adds version and sub-categories. With an older factory those fields stay
    // empty.
    const Ref<IPluginFactory2> factory2 = query<IPluginFactory2>(factory);

    std::vector<Vst3Class> list;
    const int32 count = factory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        Vst3Class entry;
        std::string category;
        if (factory2) {
            PClassInfo2 info{};
            // A class whose info cannot be read is skipped, so positions in the list need not
            // match the factory's class indexes.
            if (factory2->getClassInfo2(i, &info) != kResultOk) continue;
            category = read_chars(info.category, sizeof info.category);
            entry.vendor = read_chars(info.vendor, sizeof info.vendor);
            if (entry.vendor.empty()) entry.vendor = factory_vendor;
            entry.name = read_chars(info.name, sizeof info.name);
            entry.version = read_chars(info.version, sizeof info.version);
            entry.sub_categories = read_chars(info.sub_categories, sizeof info.sub_categories);
            std::memcpy(entry.raw_cid.data(), info.cid, 16);
        } else {
            PClassInfo info{};
            if (factory->getClassInfo(i, &info) != kResultOk) continue;
            category = read_chars(info.category, sizeof info.category);
            entry.name = read_chars(info.name, sizeof info.name);
            entry.vendor = factory_vendor;
            std::memcpy(entry.raw_cid.data(), info.cid, 16);
        }
        // Only audio-effect (component) classes are listed. Controller classes and any other kinds
        // are dropped.
        if (category != kVstAudioEffectClass) continue;
        // The class id becomes 32 uppercase hex digits.
        entry.cid = cid_to_hex(reinterpret_cast<const char*>(entry.raw_cid.data()));
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace orvella
