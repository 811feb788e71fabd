#pragma once

#include <memory>
#include <optional>
#include <string>

#include "helper/render_thread.h"
#include "orvella/plugin_host/file_unit.h"
#include "window/editor_window.h"

namespace orvella::helper {

// One plugin that the host application opened, numbered by the helper: its render thread when
// it was opened with a channel, its editor window while one is open, its opened plugin unit and
// its name. An instance is released render thread first (stopped and joined, taking the
// plugin's audio side and the channel mapping with it), then the editor window (let go of, not
// closed: the unit's release detaches the plugin's editor), then the unit, then the name;
// members go in reverse order of declaration, so they are declared last-released first.
struct Instance {
    std::string name;                   // the plugin's name at opening; the default editor title
    std::unique_ptr<FileUnit> unit{};   // the opened plugin
    std::optional<window::EditorWindow> editor{};  // the open editor window, if any
    std::optional<RenderThread> render{};  // present when opened with a channel
};

}  // namespace orvella::helper
