/*
 * Gives a test its own Xlib connection for looking at another process's windows. The constructor
 * opens the display and installs a handler that swallows X errors; window_of scans the root's
 * direct children for one viewable window whose _NET_WM_PID matches, and the wait helpers poll
 * that scan every 5 ms until a deadline. The other queries read properties, attributes, size hints
 * or pixels of a window found that way, and the actions resize it, send it a delete request or
 * create a focused window for a made-up process. Every method uses the display opened in the
 * constructor, so they assume connected() is true.
 */
#include "x_display_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>
#include <vector>

namespace orvella::test {

namespace {

// The header stores the connection as an untyped pointer and does not include Xlib; every method
// casts it back here.
Display* dpy(void* display) { return static_cast<Display*>(display); }

// Reads the first 32-bit item of a window property of the given type, or nothing when the read
// fails, the property is missing, its type differs or it is empty. Xlib returns format-32 data as
// an array of long, hence the unsigned long cast.
std::optional<unsigned long> cardinal(Display* d, ::Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, type, &actual, &format, &items, &after,
                           &data) == Success &&
        data && actual == type && format == 32 && items >= 1)
        value = reinterpret_cast<unsigned long*>(data)[0];
    // Xlib can return data even when the checks above reject it, so it is freed on every path.
    if (data) XFree(data);
    return value;
}

// The helper's windows come and go while the test looks at them; asking about one that just went
// is an answer ("not there"), not a reason to end the test program.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// XSetErrorHandler is process-wide, so this replaces Xlib's default handler, which exits, for
// every connection in the test program and not only this one.
XDisplayProbe::XDisplayProbe(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
    XSetErrorHandler(ignore_errors);
}

XDisplayProbe::~XDisplayProbe() {
    if (display_) XCloseDisplay(dpy(display_));
}

// Only direct children of the root are checked, so a window reparented under a frame would not be
// found. Zero matches or several, such as two mapped windows of the same pid, both give nothing.
std::optional<std::uint64_t> XDisplayProbe::window_of(pid_t pid) {
    Display* d = dpy(display_);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return std::nullopt;
    std::vector<::Window> found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // A window that vanished after XQueryTree makes XGetWindowAttributes fail; it is skipped
        // like an unmapped one, and the installed handler keeps that error from ending the
        // program.
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        const auto owner = cardinal(d, children[i], "_NET_WM_PID", XA_CARDINAL);
        if (owner && static_cast<pid_t>(*owner) == pid) found.push_back(children[i]);
    }
    if (children) XFree(children);
    if (found.size() != 1) return std::nullopt;
    return found.front();
}

std::optional<std::uint64_t> XDisplayProbe::wait_window_of(pid_t pid, std::chrono::milliseconds timeout) {
    std::optional<std::uint64_t> window;
    // The assignment inside the condition keeps the latest answer, so on timeout window holds the
    // nullopt of the final scan.
    wait_until([&] { return (window = window_of(pid)).has_value(); }, timeout);
    return window;
}

bool XDisplayProbe::wait_no_window_of(pid_t pid, std::chrono::milliseconds timeout) {
    return wait_until([&] { return !window_of(pid); }, timeout);
}

std::string XDisplayProbe::title(std::uint64_t window) {
    Display* d = dpy(display_);
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // Asks for at most 1024 32-bit units (4096 bytes) of UTF8_STRING, so a longer title is cut
    // there; a missing property or one of another type yields no items and an empty string. For
    // format-8 data items counts bytes.
    if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &actual, &format, &items, &after, &data) == Success &&
        data)
        text.assign(reinterpret_cast<char*>(data), items);
    if (data) XFree(data);
    return text;
}

std::pair<int, int> XDisplayProbe::size(std::uint64_t window) {
    XWindowAttributes attributes{};
    // A failed query, for a window that has just gone, leaves the zero-initialised attributes, so
    // the result is {0, 0}.
    XGetWindowAttributes(dpy(display_), window, &attributes);
    return {attributes.width, attributes.height};
}

bool XDisplayProbe::fixed_size(std::uint64_t window) {
    XSizeHints hints{};
    long supplied = 0;
    // A window without normal size hints counts as resizable.
    if (!XGetWMNormalHints(dpy(display_), window, &hints, &supplied)) return false;
    return (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == hints.max_width &&
           hints.min_height == hints.max_height;
}

bool XDisplayProbe::kept_above(std::uint64_t window) {
    Display* d = dpy(display_);
    // Only the first atom of _NET_WM_STATE is compared, so ABOVE must be listed first to count.
    const auto state = cardinal(d, window, "_NET_WM_STATE", XA_ATOM);
    return state && *state == XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
}

bool XDisplayProbe::one_flat_colour(std::uint64_t window) {
    Display* d = dpy(display_);
    const auto [width, height] = size(window);
    // If the grab fails, for a window that is gone or has zero size, the answer is true, so a wait
    // for drawing keeps polling.
    XImage* image = XGetImage(d, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return true;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool flat = true;
    for (int y = 0; y < height && flat; ++y)
        for (int x = 0; x < width && flat; ++x) flat = XGetPixel(image, x, y) == first;
    XDestroyImage(image);
    return flat;
}

void XDisplayProbe::resize(std::uint64_t window, int width, int height) {
    // XFlush sends the request at once but does not wait for the server to apply it.
    XResizeWindow(dpy(display_), window, width, height);
    XFlush(dpy(display_));
}

void XDisplayProbe::request_close(std::uint64_t window) {
    Display* d = dpy(display_);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With propagation off and an empty event mask, the event goes only to the client that created
    // the window.
    XSendEvent(d, window, False, NoEventMask, &ev);
    XFlush(d);
}

std::uint64_t XDisplayProbe::focus_foreign_window(int fake_pid) {
    Display* d = dpy(display_);
    const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    // Xlib takes format-32 property data as an array of long, also where long is 64 bits wide.
    const long pid = fake_pid;
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapRaised(d, w);
    // The first sync has the window mapped on the server before the focus moves, since focusing an
    // unviewable window is an error; the second waits until the focus change is applied.
    XSync(d, False);
    XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    return w;
}

// The condition is evaluated before the deadline is checked, so even a zero timeout tries it once.
bool XDisplayProbe::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace orvella::test
