#pragma once

#include <cstdint>

#include "orvella/clap_host/outcome.h"
#include "window/editor_window.h"

namespace orvella {
class Vst3Unit;
}

namespace orvella::window {

// A VST3 plugin's editor view embedded in a native view by its X11 window id. The unit keeps
// the attached view; the unit's plug frame is the view's frame and run loop.

// Any view left attached from before is detached first. On failure the new view is released
// (after its frame was taken back when it had been given).
Outcome<AttachedEditor> attach_vst3_editor(Vst3Unit& unit, std::uint64_t parent_view);

// The attached view can be resized.
bool vst3_editor_resizable(Vst3Unit& unit);

// Offers (width, height) and answers the size the view takes.
void negotiate_vst3_size(Vst3Unit& unit, std::uint32_t& width, std::uint32_t& height);

}  // namespace orvella::window
