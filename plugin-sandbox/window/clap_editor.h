#pragma once

#include <cstdint>

#include "orvella/clap_host/outcome.h"
#include "window/editor_window.h"

namespace orvella {
class ClapUnit;
}

namespace orvella::window {

// A CLAP plugin's "clap.gui" editor embedded in a native view of this platform's window API.

// Creates the plugin's GUI, parents it to the view and shows it; the size is the plugin's or
// the default. On failure the GUI is hidden and destroyed again when it had been created.
Outcome<AttachedEditor> attach_clap_editor(ClapUnit& unit, std::uint64_t parent_view);

// The plugin created its GUI and can resize it.
bool clap_editor_resizable(ClapUnit& unit);

// Offers (width, height) and answers the size the plugin takes.
void negotiate_clap_size(ClapUnit& unit, std::uint32_t& width, std::uint32_t& height);

}  // namespace orvella::window
