#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvella/clap_host/outcome.h"
#include "orvella/plugin_host/vst3/ref.h"
#include "orvella/vst3/base.h"

namespace orvella {

// One audio class of a VST3 module, as the rest of the system sees it.
struct Vst3Class {
    std::string cid;             // 32 upper-case hexadecimal digits
    std::string name;
    std::string vendor;          // the class's own, else the factory's
    std::string version;         // empty without IPluginFactory2
    std::string sub_categories;  // '|'-separated; empty without IPluginFactory2
    std::array<std::uint8_t, 16> raw_cid{};

    // True when one '|'-separated piece is "instrument" in any letter case.
    static bool is_instrument(std::string_view sub_categories);
};

// A loaded VST3 bundle: its library, entered through ModuleEntry, and its plugin factory.
// Shared by the units opened from it and the bundle probe; a second load of a path while the
// module is held hands out the same module. It goes with its last holder: the editor run-loop
// handlers its views left registered are taken back, the factory is released, then ModuleExit
// runs once. The library itself stays mapped, because plugin code may still run from it
// (threads it started).
class Vst3Module {
public:
    // Messages: "{path} is not a usable path", "{path} is not a bundle", "could not load the code
    // in {path}", "{path} is not a VST3 plugin (no GetPluginFactory)", "{path} refused to
    // initialise", "{path} returned no plugin factory". A failed load keeps nothing: the library
    // handle is closed, and ModuleExit has run when ModuleEntry had succeeded.
    static Outcome<std::shared_ptr<Vst3Module>> load(const std::string& path);

    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // The factory's audio module classes, in factory order.
    std::vector<Vst3Class> classes() const;
    vst3::IPluginFactory* factory() const { return factory_.get(); }
    const std::string& path() const { return path_; }
    // A number no other module of the process has had; it marks the module's editor run-loop
    // registrations.
    std::uint64_t serial() const { return serial_; }

private:
    Vst3Module(std::string path, Ref<vst3::IPluginFactory> factory, vst3::ModuleExitFn exit, void* library)
        : path_(std::move(path)), factory_(std::move(factory)), exit_(exit), library_(library), serial_(next_serial()) {}
    static std::uint64_t next_serial();

    std::string path_;
    Ref<vst3::IPluginFactory> factory_;
    vst3::ModuleExitFn exit_;  // present only when ModuleEntry was found and succeeded
    void* library_;
    std::uint64_t serial_;
};

}  // namespace orvella
