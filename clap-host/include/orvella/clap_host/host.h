#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "orvella/clap.h"
#include "orvella/clap_host/entry.h"
#include "orvella/clap_host/host_services.h"
#include "orvella/clap_host/outcome.h"
#include "orvella/clap_host/requests.h"

namespace orvella {

// The part of a host that every callback reaches from the clap_host it is given.
struct OvShared {
    std::shared_ptr<ClapRequests> requests;
};

// The host one plugin instance is given: the clap_host record (name, vendor, version and the
// callbacks) with OvShared behind its host_data, plus the timer and file-descriptor tables of
// the services Linux plugins ask for. Its address is fixed for the instance's life.
class OvHost {
public:
    explicit OvHost(std::shared_ptr<ClapRequests> requests);
    OvHost(const OvHost&) = delete;
    OvHost& operator=(const OvHost&) = delete;

    const clap::clap_host* clap() const { return &host_; }
    ClapRequests& requests() const { return *shared_.requests; }
    HostTimers& timers() { return timers_; }
    HostFds& fds() { return fds_; }

    // The host's description, as every plugin sees it.
    static constexpr const char* kName = "Orvella";
    static constexpr const char* kVendor = "Brindlewick Systems, Inc.";
    static constexpr const char* kUrl = "https://brindlewick.example/orvella";
    static constexpr const char* kVersion = "0.1.0";

private:
    clap::clap_host host_{};
    OvShared shared_;
    HostTimers timers_;
    HostFds fds_;
};

// The extension lookup of every host: the record for "clap.gui", "clap.state", "clap.params",
// "clap.latency", "clap.timer-support" or "clap.posix-fd-support" (exact match), else null.
const void* host_get_extension(const clap::clap_host* host, const char* extension_id);

// One created and initialised plugin instance with its host. Shared between the unit that
// owns it and the audio side that runs it; the last holder's release stops processing when it
// was started, deactivates when active, destroys the plugin, then lets go of the host, the
// request block and the entry.
class PluginInstance {
public:
    PluginInstance(const clap::clap_plugin* plugin, std::unique_ptr<OvHost> host, EntryRef entry);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    const clap::clap_plugin* plugin() const { return plugin_; }
    OvHost& host() { return *host_; }
    ClapRequests& requests() const { return host_->requests(); }
    const EntryRef& entry() const { return entry_; }

    // The plugin's extension record, null when it has none (or no get_extension function).
    const void* extension(const char* id) const;
    template <class T>
    const T* ext(const char* id) const {
        return static_cast<const T*>(extension(id));
    }

    // Activation on the main thread; the reason text when it failed ("Plugin was already
    // activated", "Plugin's activate function is null", "Unable to activate").
    std::optional<std::string> activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames);
    void deactivate();
    bool is_active() const { return active_; }

    // Processing was started on the audio side; the release stops it.
    void note_processing_started() { processing_started_.store(true, std::memory_order_release); }
    bool processing_started() const { return processing_started_.load(std::memory_order_acquire); }

    // Runs the plugin's timers that are due (main thread).
    void run_due_timers(std::uint64_t now_ms);

private:
    const clap::clap_plugin* plugin_;
    std::unique_ptr<OvHost> host_;
    EntryRef entry_;
    bool active_ = false;
    std::atomic<bool> processing_started_{false};
};

using InstanceRef = std::shared_ptr<PluginInstance>;

// Creates and initialises the plugin of that id with a new host over the request block.
// Messages: "could not instantiate {plugin id}: {reason}".
Outcome<InstanceRef> instantiate(const EntryRef& entry, const char* plugin_id, std::shared_ptr<ClapRequests> requests);

}  // namespace orvella
