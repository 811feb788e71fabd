/*
 * Runs the helper's periodic work on hosted plugins from the main thread. take_host_requests
 * drains the flags a CLAP or VST3 unit recorded into a TakenRequests, then turns them into
 * "rebuild" and "dirty" events on pending and an editor resize. refresh_editor_window tears down
 * an editor the user closed or follows a user resize. raise_editor_windows sets each open editor's
 * window level from which process is frontmost.
 */
#include "helper/periodic_passes.h"

#include "helper/helper.h"
#include "helper/reply.h"

#include "orvella/platform/autorelease_scope.h"
#include "orvella/plugin_host/clap/clap_unit.h"
#include "orvella/plugin_host/vst3/vst3_unit.h"
#include "platform/app/window.h"

#include <unistd.h>

namespace orvella::helper {

namespace {

using namespace clap;

// What one pass took from a unit's request block.
struct TakenRequests {
    // Set by a restart request or by a latency that really changed; it becomes one "rebuild"
    // event.
    bool rebuild = false;
    bool dirty = false;
    // A zero in either dimension means no size request was taken.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Each field is taken with one exchange, so a request made while the pass runs is either taken
// now or left for the next pass.
TakenRequests take_clap_requests(ClapUnit& unit) {
    TakenRequests taken;
    HostedPlugin& plugin = unit.plugin();
    ClapRequests& requests = *plugin.requests;
    const clap_plugin* p = plugin.instance->plugin();

    // The flag is cleared before on_main_thread runs, so a request the plugin makes from inside
    // the callback waits for the next pass.
    if (ClapRequests::take(requests.callback_requested) && p->on_main_thread) p->on_main_thread(p);

    bool latency_changed = false;
    if (ClapRequests::take(requests.latency_changed)) {
        if (const auto* latency = plugin.instance->ext<clap_plugin_latency>(CLAP_EXT_LATENCY)) {
            const std::uint32_t frames = latency->get ? latency->get(p) : 0;
            // Only a new value counts as a change: a plugin that reports a latency change but
            // gives the same frames causes no rebuild. A missing get reads as 0 frames.
            latency_changed = frames != unit.latency();
            unit.set_latency(frames);
        }
    }
    const bool restart = ClapRequests::take(requests.restart_requested);
    taken.dirty = ClapRequests::take(requests.state_dirty);
    const std::uint64_t size = requests.take_size();
    // For CLAP the packed size has the width in the low 32 bits and the height in the high 32
    // bits; a packed 0 gives 0 x 0, which take_host_requests ignores.
    taken.width = static_cast<std::uint32_t>(size & 0xffffffffu);
    taken.height = static_cast<std::uint32_t>(size >> 32);
    (void)ClapRequests::take(requests.rescan_requested);  // nothing here depends on the parameter list

    // The plugin's editor closed itself: its GUI goes, the window stays (empty) until closed.
    if (ClapRequests::take(requests.gui_closed)) unit.close_editor();

    taken.rebuild = restart || latency_changed;
    return taken;
}

TakenRequests take_vst3_requests(Vst3Unit& unit) {
    TakenRequests taken;
    Vst3Requests& requests = *unit.requests();
    bool latency_changed = false;
    if (Vst3Requests::take(requests.latency_changed)) {
        std::optional<std::uint32_t> frames;
        {
            // Keeps the render thread out of the plugin while it is asked.
            auto hold = unit.cell()->hold();
            if (Vst3Processor* audio = hold.content(); audio && audio->processor)
                frames = audio->processor->getLatencySamples();
        }
        // With no processor in the cell, the latency stays as it was and counts as unchanged.
        if (frames) {
            latency_changed = *frames != unit.latency();
            unit.set_latency(*frames);
        }
    }
    const bool restart = Vst3Requests::take(requests.restart);
    taken.dirty = Vst3Requests::take(requests.dirty);
    const std::uint64_t size = requests.take_size();
    // For VST3 the width is in the high 32 bits and the height in the low 32 bits.
    taken.width = static_cast<std::uint32_t>(size >> 32);
    taken.height = static_cast<std::uint32_t>(size & 0xffffffffu);
    taken.rebuild = restart || latency_changed;
    return taken;
}

}  // namespace

void take_host_requests(platform::Application&, std::uint64_t number, Instance& instance,
                        std::vector<nlohmann::json>& pending) {
    TakenRequests taken;
    {
        platform::AutoreleaseScope pool;
        if (ClapUnit* unit = instance.unit->clap()) taken = take_clap_requests(*unit);
        if (Vst3Unit* unit = instance.unit->vst3()) taken = take_vst3_requests(*unit);
    }
    // Pushed in this order, so the receiver sees the rebuild before the state change.
    if (taken.rebuild) pending.push_back(rebuild_event(number, instance.unit->latency()));
    if (taken.dirty) pending.push_back(dirty_event(number));
    if (!instance.editor) return;  // a size request without an editor is dropped
    // A size with a zero side is ignored.
    if (taken.width != 0 && taken.height != 0) instance.editor->resize_to(taken.width, taken.height);
}

void refresh_editor_window(platform::Application&, std::uint64_t number, Instance& instance,
                           std::vector<nlohmann::json>& pending) {
    if (!instance.editor) return;
    platform::AutoreleaseScope pool;
    if (instance.editor->closed_by_user()) {
        // The window is moved out and the optional emptied before close consumes it, so
        // instance.editor never holds a moved-from window.
        window::EditorWindow editor = std::move(*instance.editor);
        instance.editor.reset();
        std::move(editor).close(*instance.unit);
        pending.push_back(editor_closed_event(number));
        return;
    }
    instance.editor->follow_user_resize(*instance.unit);
}

void raise_editor_windows(platform::Application& app, Helper& helper, pid_t parent_pid) {
    bool any_editor = false;
    for (const auto& [number, instance] : helper.instances) any_editor |= instance.editor.has_value();
    if (!any_editor) return;  // nothing to float; spares the window system a round trip
    std::optional<int> front;
    {
        platform::AutoreleaseScope pool;
        front = platform::frontmost_application_pid(app);
    }
    // The level is floating only while this helper or its parent is frontmost; an unknown
    // frontmost process gives the normal level. Example: the parent's pid is frontmost, so every
    // editor gets kFloatingWindowLevel.
    const int wanted = front && (*front == getpid() || *front == parent_pid) ? platform::kFloatingWindowLevel
                                                                             : platform::kNormalWindowLevel;
    for (auto& [number, instance] : helper.instances)
        if (instance.editor && instance.editor->level() != wanted) instance.editor->set_level(wanted);
}

}  // namespace orvella::helper
