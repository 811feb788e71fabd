#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace orvella::platform {
class Application;
}

namespace orvella::helper {

struct Helper;
struct Instance;

// Work of the 16 ms pass for one instance, in this order. Each may append events to pending,
// which the main loop sends once every instance was looked at.

// Takes the plugin's recorded host requests (restart, latency, state changes, callbacks,
// editor size) and acts on them; may append "rebuild" then "dirty".
void take_host_requests(platform::Application& app, std::uint64_t number, Instance& instance,
                        std::vector<nlohmann::json>& pending);

// Brings an open editor window's state and size up to date; may append "editor-closed".
void refresh_editor_window(platform::Application& app, std::uint64_t number, Instance& instance,
                           std::vector<nlohmann::json>& pending);

// Work of the 200 ms pass: keeps editor windows floating while the host application (the
// parent process) or the helper is frontmost.
void raise_editor_windows(platform::Application& app, Helper& helper, pid_t parent_pid);

}  // namespace orvella::helper
