/*
 * Reads one 32-bit item of a window property through Xlib, and uses that to tell whether a window
 * manager has set its supporting-check window on the root.
 */
#include "platform/app/x_atoms.h"

#include <X11/Xatom.h>

namespace orvella::platform {

std::optional<std::uint64_t> cardinal_property(Display* display, ::Window window, Atom property, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for one item from offset 0 and leaves the property in place; a failed call, a different
    // type, a non-32 format or an empty property leaves the result empty.
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type,
                                          &actual_format, &items, &after, &data);
    std::optional<std::uint64_t> value;
    if (status == Success && data && actual_type == type && actual_format == 32 && items >= 1)
        value = static_cast<std::uint64_t>(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    return value;
}

bool window_manager_running(Display* display) {
    const auto check = cardinal_property(display, DefaultRootWindow(display), atom(display, "_NET_SUPPORTING_WM_CHECK"),
                                         XA_WINDOW);
    // A zero window id counts as no window manager, the same as an unset property.
    return check && *check != 0;
}

}  // namespace orvella::platform
