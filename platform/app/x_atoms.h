#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

namespace orvella::platform {

// The atom of a name on this connection (Xlib caches them, so asking again is cheap).
inline Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// True when a window manager that follows the common conventions runs on the display.
bool window_manager_running(Display* display);

// The first 32-bit item of a window's property of that type, if set.
std::optional<std::uint64_t> cardinal_property(Display* display, ::Window window, Atom property, Atom type);

}  // namespace orvella::platform
