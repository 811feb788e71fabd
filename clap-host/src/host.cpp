/*
 * Provides the clap_host that each plugin instance calls back into, and the object that owns an
 * instance's lifetime. Every callback first recovers the OvHost through host_data, reporting a
 * null host or null data on standard error. It then sets a shared request flag for the main loop,
 * forwards to the host's timer or descriptor table, or does nothing more. PluginInstance stops,
 * deactivates and destroys the plugin in that order, and instantiate builds the host before the
 * plugin so the plugin can be given it.
 */
#include "orvella/clap_host/host.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "orvella/text.h"

namespace orvella {
namespace {

using namespace clap;

// Misuse by a plugin is reported as one line on standard error. One write call per line, so
// lines from plugins calling on several threads never interleave.
void report_misuse(std::string_view line) {
    // The result is ignored: a failed report has nowhere else to go.
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
}

constexpr std::string_view kNullHost = "[CLAP_HOST_ERROR] Host instance pointer is NULL\n";
constexpr std::string_view kNullHostData = "[CLAP_HOST_ERROR] Host data pointer is NULL\n";
constexpr std::string_view kInvalidParamId = "[CLAP_HOST_ERROR] Invalid parameter: Invalid param_id\n";

// The host object behind a callback's clap_host, or null after reporting the misuse.
OvHost* host_of(const clap_host* host) {
    if (!host) {
        report_misuse(kNullHost);
        return nullptr;
    }
    if (!host->host_data) {
        report_misuse(kNullHostData);
        return nullptr;
    }
    return static_cast<OvHost*>(host->host_data);
}

// A release store, paired with the acquire-release exchange that takes the flag, so what the
// plugin wrote before asking is visible once the main loop sees the request.
void set_flag(std::atomic<std::uint8_t>& flag) { flag.store(1, std::memory_order_release); }

void request_restart(const clap_host* host) {
    if (auto* h = host_of(host)) set_flag(h->requests().restart_requested);
}
// Only validates the host; no request is recorded.
void request_process(const clap_host* host) { host_of(host); }
void request_callback(const clap_host* host) {
    if (auto* h = host_of(host)) set_flag(h->requests().callback_requested);
}

void gui_resize_hints_changed(const clap_host* host) { host_of(host); }
bool gui_request_resize(const clap_host* host, std::uint32_t width, std::uint32_t height) {
    auto* h = host_of(host);
    // A zero width or height is refused. Otherwise 800 by 600 is stored as 800 plus 600 shifted
    // into the high 32 bits, replacing any size not yet taken.
    if (!h || width == 0 || height == 0) return false;
    h->requests().requested_size.store(std::uint64_t(width) | (std::uint64_t(height) << 32), std::memory_order_release);
    return true;
}
bool gui_request_show(const clap_host* host) {
    host_of(host);
    // The host never shows or hides the editor on request, so both always answer false.
    return false;
}
bool gui_request_hide(const clap_host* host) {
    host_of(host);
    return false;
}
void gui_closed(const clap_host* host, bool) {
    if (auto* h = host_of(host)) set_flag(h->requests().gui_closed);
}

void state_mark_dirty(const clap_host* host) {
    if (auto* h = host_of(host)) set_flag(h->requests().state_dirty);
}

void params_rescan(const clap_host* host, std::uint32_t) {
    if (auto* h = host_of(host)) set_flag(h->requests().rescan_requested);
}
void params_clear(const clap_host* host, clap_id param_id, std::uint32_t) {
    if (!host_of(host)) return;
    // Only an invalid id is reported; nothing is cleared.
    if (param_id == CLAP_INVALID_ID) report_misuse(kInvalidParamId);
}
void params_request_flush(const clap_host* host) {
    // A flush request sets the same flag as request_callback.
    if (auto* h = host_of(host)) set_flag(h->requests().callback_requested);
}

void latency_changed(const clap_host* host) {
    if (auto* h = host_of(host)) set_flag(h->requests().latency_changed);
}

bool timer_register(const clap_host* host, std::uint32_t period_ms, clap_id* timer_id) {
    auto* h = host_of(host);
    return h && h->timers().add(period_ms, timer_id);
}
bool timer_unregister(const clap_host* host, clap_id timer_id) {
    auto* h = host_of(host);
    return h && h->timers().remove(timer_id);
}

bool fd_register(const clap_host* host, int fd, std::uint32_t flags) {
    auto* h = host_of(host);
    return h && h->fds().add(fd, flags);
}
bool fd_modify(const clap_host* host, int fd, std::uint32_t flags) {
    auto* h = host_of(host);
    return h && h->fds().modify(fd, flags);
}
bool fd_unregister(const clap_host* host, int fd) {
    auto* h = host_of(host);
    return h && h->fds().remove(fd);
}

// These tables hold no per-instance state and are shared by every host; the clap_host passed to
// each callback tells which instance asked.
constexpr clap_host_gui kGui{gui_resize_hints_changed, gui_request_resize, gui_request_show, gui_request_hide,
                             gui_closed};
constexpr clap_host_state kState{state_mark_dirty};
constexpr clap_host_params kParams{params_rescan, params_clear, params_request_flush};
constexpr clap_host_latency kLatency{latency_changed};
constexpr clap_host_timer_support kTimers{timer_register, timer_unregister};
constexpr clap_host_posix_fd_support kFds{fd_register, fd_modify, fd_unregister};

bool same_id(const char* asked, std::string_view known) {
    // An exact byte comparison, so an id that merely starts with a known one does not match.
    const std::size_t length = std::strlen(asked);
    return length == known.size() && std::memcmp(asked, known.data(), length) == 0;
}

}  // namespace

const void* host_get_extension(const clap_host* host, const char* extension_id) {
    // A misused host or a null id gets no extension, the same as an unknown id.
    if (!host_of(host) || !extension_id) return nullptr;
    if (same_id(extension_id, CLAP_EXT_GUI)) return &kGui;
    if (same_id(extension_id, CLAP_EXT_STATE)) return &kState;
    if (same_id(extension_id, CLAP_EXT_PARAMS)) return &kParams;
    if (same_id(extension_id, CLAP_EXT_LATENCY)) return &kLatency;
    if (same_id(extension_id, CLAP_EXT_TIMER_SUPPORT)) return &kTimers;
    if (same_id(extension_id, CLAP_EXT_POSIX_FD_SUPPORT)) return &kFds;
    return nullptr;
}

OvHost::OvHost(std::shared_ptr<ClapRequests> requests) : shared_{std::move(requests)} {
    host_.clap_version = CLAP_VERSION;
    // host_data points at this object, so callbacks find it only while it stays at this address;
    // instantiate keeps it behind a unique_ptr.
    host_.host_data = this;
    host_.name = kName;
    host_.vendor = kVendor;
    host_.url = kUrl;
    host_.version = kVersion;
    host_.get_extension = host_get_extension;
    host_.request_restart = request_restart;
    host_.request_process = request_process;
    host_.request_callback = request_callback;
}

PluginInstance::PluginInstance(const clap_plugin* plugin, std::unique_ptr<OvHost> host, EntryRef entry)
    : plugin_(plugin), host_(std::move(host)), entry_(std::move(entry)) {}

PluginInstance::~PluginInstance() {
    // Processing stops before deactivation, and the plugin is destroyed before its host is
    // released, so a callback made during destroy still finds its host.
    if (processing_started() && plugin_->stop_processing) plugin_->stop_processing(plugin_);
    if (active_) deactivate();
    if (plugin_->destroy) plugin_->destroy(plugin_);
    host_.reset();   // the host, its OvShared and its reference to the request block
    entry_.reset();  // the library stays loaded
}

const void* PluginInstance::extension(const char* id) const {
    return plugin_->get_extension ? plugin_->get_extension(plugin_, id) : nullptr;
}

std::optional<std::string> PluginInstance::activate(double sample_rate, std::uint32_t min_frames,
                                                    std::uint32_t max_frames) {
    // active_ is set only once the plugin accepts, so a refusal leaves the instance inactive and a
    // second activate gets a message.
    if (active_) return std::string("Plugin was already activated");
    if (!plugin_->activate) return std::string("Plugin's activate function is null");
    if (!plugin_->activate(plugin_, sample_rate, min_frames, max_frames)) return std::string("Unable to activate");
    active_ = true;
    return std::nullopt;
}

void PluginInstance::deactivate() {
    if (!active_) return;
    // The flag is cleared before the plugin's call, so a repeated deactivate does nothing.
    active_ = false;
    if (plugin_->deactivate) plugin_->deactivate(plugin_);
}

void PluginInstance::run_due_timers(std::uint64_t now_ms) {
    const auto* timers = ext<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    if (!timers || !timers->on_timer) return;
    // The host's timer table picks which ids are due at now_ms, and each is handed to the plugin's
    // on_timer.
    host_->timers().run_due(now_ms, [&](clap_id id) { timers->on_timer(plugin_, id); });
}

Outcome<InstanceRef> instantiate(const EntryRef& entry, const char* plugin_id, std::shared_ptr<ClapRequests> requests) {
    const auto fail = [&](const char* reason) {
        return Failure{"could not instantiate " + text::decode_cstr(plugin_id) + ": " + reason};
    };
    // The host is made first because create_plugin needs its clap_host; on every failure path it
    // is freed when this function returns.
    auto host = std::make_unique<OvHost>(std::move(requests));
    const clap_plugin_factory* factory = nullptr;
    if (entry && entry->entry && entry->entry->get_factory) {
        factory = static_cast<const clap_plugin_factory*>(entry->entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    if (!factory) return fail("No plugin factory was provided");
    if (!factory->create_plugin) return fail("Plugin Factory's create_plugin function is null");
    const clap_plugin* plugin = factory->create_plugin(factory, host->clap(), plugin_id);
    if (!plugin) return fail("Specified plugin was not found");
    // A missing init counts as success; a failed init destroys the plugin before the message is
    // returned.
    if (plugin->init && !plugin->init(plugin)) {
        if (plugin->destroy) plugin->destroy(plugin);
        return fail("Could not instantiate");
    }
    return std::make_shared<PluginInstance>(plugin, std::move(host), entry);
}

}  // namespace orvella
