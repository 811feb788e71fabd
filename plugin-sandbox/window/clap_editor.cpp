/*
 * Drives a CLAP plugin's gui extension to embed its editor in a host view and to settle editor
 * sizes. The unit's gui_created flag records whether the plugin's GUI exists. attach sets it after
 * a successful create and clears it before each hide-and-destroy. The resize functions read it, so
 * they never call into a GUI that was not created.
 */
#include "window/clap_editor.h"

#include "orvella/platform/autorelease_scope.h"
#include "orvella/platform/window_api.h"
#include "orvella/plugin_host/clap/clap_unit.h"

namespace orvella::window {

using namespace clap;

namespace {

const clap_plugin_gui* gui_of(ClapUnit& unit) { return unit.plugin().instance->ext<clap_plugin_gui>(CLAP_EXT_GUI); }

void hide_and_destroy(const clap_plugin_gui* gui, const clap_plugin* plugin) {
    // Each callback in the gui table may be null, so each is tested before it is called.
    if (gui->hide) gui->hide(plugin);
    if (gui->destroy) gui->destroy(plugin);
}

}  // namespace

Outcome<AttachedEditor> attach_clap_editor(ClapUnit& unit, std::uint64_t parent_view) {
    const clap_plugin_gui* gui = gui_of(unit);
    if (!gui) return Failure{"the plugin has no editor"};
    const clap_plugin* plugin = unit.plugin().instance->plugin();
    bool& created = unit.plugin().gui_created;
    if (created) {
        // A GUI left from before goes first, so the plugin starts from a clean editor.
        created = false;
        hide_and_destroy(gui, plugin);
    }
    const char* api = platform::kClapWindowApi;
    // Only an embedded editor, not a floating one, using the platform's window API is accepted.
    if (!gui->is_api_supported || !gui->is_api_supported(plugin, api, false))
        return Failure{"the plugin's editor cannot be embedded on this platform"};
    if (!gui->create || !gui->create(plugin, api, false))
        return Failure{"the plugin would not create its editor: Failed to create plugin GUI"};
    created = true;

    clap_window parent{};
    parent.api = api;
    // The parent view handle is passed through the x11 member of the clap_window union.
    parent.x11 = static_cast<unsigned long>(parent_view);
    if (!gui->set_parent || !gui->set_parent(plugin, &parent)) {
        created = false;
        hide_and_destroy(gui, plugin);
        return Failure{"the plugin would not attach its editor: Failed to set plugin window parent"};
    }

    AttachedEditor attached;
    std::uint32_t width = 0, height = 0;
    // A failed size query or a zero side leaves the AttachedEditor defaults in place.
    if (gui->get_size && gui->get_size(plugin, &width, &height) && width != 0 && height != 0) {
        attached.width = width;
        attached.height = height;
    }
    if (gui->show) (void)gui->show(plugin);
    return attached;
}

bool clap_editor_resizable(ClapUnit& unit) {
    platform::AutoreleaseScope pool;
    const clap_plugin_gui* gui = gui_of(unit);
    return unit.plugin().gui_created && gui && gui->can_resize && gui->can_resize(unit.plugin().instance->plugin());
}

void negotiate_clap_size(ClapUnit& unit, std::uint32_t& width, std::uint32_t& height) {
    if (!unit.plugin().gui_created) return;
    const clap_plugin_gui* gui = gui_of(unit);
    if (!gui) return;
    const clap_plugin* plugin = unit.plugin().instance->plugin();
    // A resizable editor is offered the window's size. If adjust_size is missing or fails, the
    // size is offered unadjusted to set_size.
    if (gui->can_resize && gui->can_resize(plugin)) {
        std::uint32_t w = width, h = height;
        const bool adjusted = gui->adjust_size && gui->adjust_size(plugin, &w, &h);
        if (!adjusted) {
            w = width;
            h = height;
        }
        // A plugin that refuses the size leaves the window as the user made it.
        if (gui->set_size && gui->set_size(plugin, w, h)) {
            width = w;
            height = h;
        }
        return;
    }
    // A fixed-size editor replaces the user's size with its own, unless it reports nothing or a
    // zero side.
    std::uint32_t w = 0, h = 0;
    if (gui->get_size && gui->get_size(plugin, &w, &h) && w != 0 && h != 0) {
        width = w;
        height = h;
    }
}

}  // namespace orvella::window
