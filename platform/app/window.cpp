/*
 * Puts views and windows on Xlib: a View is a bare native window, a Window a top-level one that
 * registers itself with the Application for its own events, carries window-manager hints and holds
 * an optional content View kept at its size. Every operation first asks the Application for its
 * display and does nothing when there is none, so objects outlive a lost connection without
 * touching it. A window shown with make_key_and_order_front is held by the Application until close
 * releases it, while perform_close only hides it. Sides pass through clamp_window_side before
 * reaching the server, and frontmost_application_pid finds the process behind the active window.
 */
#include "platform/app/window.h"

#include "platform/app/x_atoms.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

namespace orvella::platform {

namespace {

// Null when the application is headless or has lost its display.
Display* display_of(Application& app) { return static_cast<Display*>(app.native_display()); }

XEvent event_of(const Event& event) {
    XEvent ev;
    std::memcpy(&ev, event.raw, sizeof ev);
    return ev;
}

::Window make_native(Display* display, ::Window parent, Rect rect) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    // Only structure notifications are selected; client messages such as the close request arrive
    // without a mask.
    attributes.event_mask = StructureNotifyMask;
    return XCreateWindow(display, parent, static_cast<int>(rect.x), static_cast<int>(rect.y),
                         clamp_window_side(rect.width), clamp_window_side(rect.height), 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWBackPixel | CWEventMask, &attributes);
}

// Asks a window manager to add or remove a state; without one, the property is the state.
void set_net_wm_state(Display* display, ::Window window, const char* state, bool on) {
    const Atom wm_state = atom(display, "_NET_WM_STATE");
    const Atom value = atom(display, state);
    // Turning on replaces the property with this one state, and turning off deletes it; the
    // message below asks a running window manager for the same change.
    if (on)
        XChangeProperty(display, window, wm_state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    else
        XDeleteProperty(display, window, wm_state);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = wm_state;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = on ? 1 : 0;  // add or remove
    ev.xclient.data.l[1] = static_cast<long>(value);
    ev.xclient.data.l[3] = 1;  // from an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

}  // namespace

std::uint32_t clamp_window_side(double side) {
    // NaN fails every comparison, so it lands here with anything below the minimum; a side of
    // 640.5 rounds to 641 and one above the maximum becomes the maximum.
    if (!(side >= kMinWindowSide)) return kMinWindowSide;  // NaN too
    if (side >= kMaxWindowSide) return kMaxWindowSide;
    return static_cast<std::uint32_t>(std::llround(side));
}

// ---- View ---------------------------------------------------------------------------------------

std::shared_ptr<View> View::make(Application& app, Rect frame) {
    Display* display = display_of(app);
    if (!display) return nullptr;
    const ::Window id = make_native(display, DefaultRootWindow(display), frame);
    // A plugin reaches the view from its own connection, so the server must know it first.
    XSync(display, False);
    return std::shared_ptr<View>(new View(app, id, frame));
}

View::~View() {
    // Only a live connection is touched; the flush sends the destroy without waiting for the next
    // pump.
    if (Display* display = display_of(*app_)) {
        XDestroyWindow(display, id_);
        XFlush(display);
    }
}

void View::set_frame(Rect frame) {
    frame_ = frame;
    if (Display* display = display_of(*app_))
        XMoveResizeWindow(display, id_, static_cast<int>(frame.x), static_cast<int>(frame.y),
                          clamp_window_side(frame.width), clamp_window_side(frame.height));
}

// ---- Window -------------------------------------------------------------------------------------

std::shared_ptr<Window> Window::make(Application& app, Rect content, unsigned style_mask, int, bool) {
    Display* display = display_of(app);
    if (!display) return nullptr;
    // Clamped before creating, so frame_ holds the size the server was given, which the size hints
    // then use.
    content.width = clamp_window_side(content.width);
    content.height = clamp_window_side(content.height);
    const ::Window id = make_native(display, DefaultRootWindow(display), content);

    Atom delete_window = atom(display, "WM_DELETE_WINDOW");
    // With this protocol the close box sends a client message, handled as perform_close, instead
    // of the window manager ending the client's connection.
    XSetWMProtocols(display, id, &delete_window, 1);
    // Format 32 properties are passed as longs, hence the long; frontmost_application_pid reads
    // this value back.
    const long pid = getpid();
    XChangeProperty(display, id, atom(display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XClassHint class_hint{const_cast<char*>("orvella-plugin-helper"), const_cast<char*>("Orvella")};
    XSetClassHint(display, id, &class_hint);

    std::shared_ptr<Window> window(new Window(app, id, content, style_mask));
    window->apply_size_hints();
    // The raw pointer stays registered until close or the destructor removes it.
    app.add_target(id, window.get());
    return window;
}

Window::~Window() {
    // close has already removed the target and destroyed the native window.
    if (closed_) return;
    app_->remove_target(id_);
    if (Display* display = display_of(*app_)) XDestroyWindow(display, id_);
}

void Window::apply_size_hints() {
    Display* display = display_of(*app_);
    if (!display) return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    // Both limits are always set: a resizable window gets the clamp range, a fixed 400 by 300 one
    // gets 400 by 300 as minimum and maximum alike.
    hints->flags = PMinSize | PMaxSize;
    if (style_mask_ & kStyleResizable) {
        hints->min_width = hints->min_height = static_cast<int>(kMinWindowSide);
        hints->max_width = hints->max_height = static_cast<int>(kMaxWindowSide);
    } else {
        // A window that may not be resized offers exactly its current size.
        hints->min_width = hints->max_width = static_cast<int>(frame_.width);
        hints->min_height = hints->max_height = static_cast<int>(frame_.height);
    }
    XSetWMNormalHints(display, id_, hints);
    XFree(hints);
}

void Window::set_title(const std::string& utf8_title) {
    Display* display = display_of(*app_);
    if (!display || closed_) return;
    const Atom utf8 = atom(display, "UTF8_STRING");
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8_title.data());
    const int length = static_cast<int>(utf8_title.size());
    // The title goes into both the extended name and the classic one, typed UTF8_STRING in each.
    XChangeProperty(display, id_, atom(display, "_NET_WM_NAME"), utf8, 8, PropModeReplace, bytes, length);
    XChangeProperty(display, id_, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, length);
}

void Window::fit_content_view() {
    if (content_) content_->set_frame(Rect{0, 0, frame_.width, frame_.height});
}

void Window::set_content_view(std::shared_ptr<View> view) {
    Display* display = display_of(*app_);
    if (content_ && display) {
        // The old content goes back to the root window, so destroying this window later does not
        // destroy it along with its children.
        XUnmapWindow(display, content_->id_);
        XReparentWindow(display, content_->id_, DefaultRootWindow(display), 0, 0);
    }
    content_ = std::move(view);
    if (!content_ || !display) return;
    XReparentWindow(display, content_->id_, id_, 0, 0);
    fit_content_view();
    XMapWindow(display, content_->id_);
}

void Window::set_content_size(Size size) {
    Display* display = display_of(*app_);
    if (!display || closed_) return;
    frame_.width = clamp_window_side(size.width);
    frame_.height = clamp_window_side(size.height);
    apply_size_hints();
    // The serial the resize request will carry; configure events older than it describe an earlier
    // size and are skipped in handle_event.
    last_resize_serial_ = NextRequest(display);
    XResizeWindow(display, id_, static_cast<unsigned>(frame_.width), static_cast<unsigned>(frame_.height));
    fit_content_view();
}

void Window::center() {
    Display* display = display_of(*app_);
    if (!display || closed_) return;
    const int screen = DefaultScreen(display);
    // Half the spare space, floored and never negative: a 500-wide window on a 1920-wide screen
    // goes to x 710, one wider than the screen to 0.
    frame_.x = std::max(0.0, std::floor((DisplayWidth(display, screen) - frame_.width) / 2));
    frame_.y = std::max(0.0, std::floor((DisplayHeight(display, screen) - frame_.height) / 2));
    XMoveWindow(display, id_, static_cast<int>(frame_.x), static_cast<int>(frame_.y));
}

void Window::set_level(int level) {
    level_ = level;
    Display* display = display_of(*app_);
    if (!display || closed_) return;
    // At or above the floating level the window is kept above others and raised; below it, that
    // state is cleared.
    set_net_wm_state(display, id_, "_NET_WM_STATE_ABOVE", level >= kFloatingWindowLevel);
    if (level >= kFloatingWindowLevel) XRaiseWindow(display, id_);
}

void Window::make_key_and_order_front() {
    Display* display = display_of(*app_);
    if (!display || closed_) return;
    // Retained only on the hidden-to-shown step, so repeated calls add nothing; shared_from_this
    // needs the shared ownership make sets up.
    if (!visible_) app_->retain_window(shared_from_this(), id_);
    XMapRaised(display, id_);
    visible_ = true;
    miniaturized_ = false;
    // The key window is what activate_ignoring_other_apps brings forward.
    app_->set_key_window(id_);
}

void Window::perform_close() {
    Display* display = display_of(*app_);
    // Hidden only: the native window, its event target and the application's reference all remain.
    if (display) XUnmapWindow(display, id_);
    visible_ = false;
    miniaturized_ = false;
}

void Window::close() {
    if (closed_) return;
    // Set first, so a second close and the later destructor do nothing more.
    closed_ = true;
    visible_ = false;
    app_->remove_target(id_);
    if (app_->key_window() == id_) app_->set_key_window(0);
    if (Display* display = display_of(*app_)) {
        XDestroyWindow(display, id_);
        XFlush(display);
    }
    // Last: this may drop the application's own reference to the window.
    app_->release_window(id_);
}

void Window::handle_event(const Event& event) {
    Display* display = display_of(*app_);
    if (!display) return;
    const XEvent ev = event_of(event);
    switch (ev.type) {
        case ConfigureNotify:
            // A reply to a size set before the latest set_content_size; applying it would undo
            // that resize.
            if (ev.xconfigure.serial < last_resize_serial_) break;
            frame_.width = ev.xconfigure.width;
            frame_.height = ev.xconfigure.height;
            fit_content_view();
            break;
        case ClientMessage:
            // The window manager's close request only hides the window.
            if (ev.xclient.message_type == atom(display, "WM_PROTOCOLS") &&
                static_cast<Atom>(ev.xclient.data.l[0]) == atom(display, "WM_DELETE_WINDOW"))
                perform_close();
            break;
        case UnmapNotify: {
            // A window manager that iconifies a window unmaps it and says so in WM_STATE.
            const Atom wm_state = atom(display, "WM_STATE");
            const auto state = cardinal_property(display, id_, wm_state, wm_state);
            // Only while visible_, so the unmap from perform_close, which clears it, is not taken
            // for iconifying.
            if (visible_ && state && *state == IconicState) miniaturized_ = true;
            break;
        }
        case MapNotify:
            miniaturized_ = false;
            break;
        default:
            break;
    }
}

// ---- frontmost application ----------------------------------------------------------------------

std::optional<int> frontmost_application_pid(Application& app) {
    Display* display = display_of(app);
    if (!display) return std::nullopt;
    const ::Window root = DefaultRootWindow(display);
    ::Window active = 0;
    // With a window manager the root's _NET_ACTIVE_WINDOW names the active window; without one the
    // input focus stands in.
    if (window_manager_running(display)) {
        if (auto id = cardinal_property(display, root, atom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW)) active = *id;
    } else {
        int revert = 0;
        XGetInputFocus(display, &active, &revert);
    }
    // The owner is named on the top-level window; the focus may sit on a window inside it.
    const Atom pid_atom = atom(display, "_NET_WM_PID");
    // Walks up parents until one has _NET_WM_PID, stopping at none, PointerRoot or the root.
    for (::Window w = active; w != 0 && w != PointerRoot && w != root;) {
        if (auto pid = cardinal_property(display, w, pid_atom, XA_CARDINAL)) return static_cast<int>(*pid);
        ::Window parent = 0, root_return = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        // A failed query ends the walk; the children list is not needed and is freed.
        if (!XQueryTree(display, w, &root_return, &parent, &children, &count)) break;
        if (children) XFree(children);
        w = parent;
    }
    return std::nullopt;
}

}  // namespace orvella::platform
