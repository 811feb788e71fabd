#include "platform/app/application.h"

#include "platform/app/display_errors.h"
#include "platform/app/x_atoms.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace orvella::platform {

static_assert(sizeof(Event::raw) >= sizeof(XEvent), "an event record must hold an XEvent");

int Event::type() const {
    XEvent ev;
    std::memcpy(&ev, raw, sizeof ev);
    return ev.type;
}

std::uint64_t Event::window() const {
    XEvent ev;
    std::memcpy(&ev, raw, sizeof ev);
    return ev.xany.window;
}

namespace {

Display* open_display(const std::optional<std::string>& name) {
    if (!name || name->empty()) return nullptr;
    // Plugin code in this process talks to the window system from its own threads, so Xlib's
    // locking must be on before any connection exists, ours or a plugin's.
    static std::once_flag threads_once;
    std::call_once(threads_once, [] {
        XInitThreads();
        install_display_error_handlers();
    });
    return XOpenDisplay(name->c_str());
}

}  // namespace

std::shared_ptr<Application> Application::connect(const std::optional<std::string>& display_name) {
    std::shared_ptr<Application> app(new Application(open_display(display_name)));
    if (app->display_) keep_serving_when_lost(app->display_, app.get());
    return app;
}

std::shared_ptr<Application> Application::shared() {
    static std::mutex mutex;
    static std::shared_ptr<Application> app;
    std::lock_guard lock(mutex);
    if (!app) {
        const char* display = std::getenv("DISPLAY");
        app = connect(display ? std::optional<std::string>(display) : std::nullopt);
    }
    return app;
}

Application::~Application() {
    // Windows still on screen go before the connection they live on.
    auto windows = std::move(windows_);
    windows.clear();
    if (display_) {
        forget_display(display_);
        if (!lost_.load(std::memory_order_acquire)) XCloseDisplay(static_cast<Display*>(display_));
    }
}

void Application::finish_launching() {
    if (auto* display = static_cast<Display*>(native_display())) XSync(display, False);
}

std::optional<Event> Application::next_event() {
    auto* display = static_cast<Display*>(native_display());
    if (!display) return std::nullopt;
    if (server_closed_connection(display)) {
        mark_display_lost();
        return std::nullopt;
    }
    // XPending flushes requests and reads what has arrived without blocking.
    if (XPending(display) <= 0 || headless()) return std::nullopt;
    XEvent ev;
    XNextEvent(display, &ev);
    Event out{};
    std::memcpy(out.raw, &ev, sizeof ev);
    return out;
}

void Application::send_event(const Event& event) {
    auto it = targets_.find(event.window());
    if (it != targets_.end() && it->second) it->second->handle_event(event);
}

void Application::update_windows() {
    if (auto* display = static_cast<Display*>(native_display())) XFlush(display);
}

void Application::add_target(std::uint64_t window, EventTarget* target) { targets_[window] = target; }

void Application::remove_target(std::uint64_t window) { targets_.erase(window); }

void Application::activate_ignoring_other_apps() {
    auto* display = static_cast<Display*>(native_display());
    if (!display || key_window_ == 0) return;
    const ::Window window = key_window_;
    if (window_manager_running(display)) {
        // A window manager decides who gets the focus; ask it the way pagers and tasks do.
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 1;  // from an application
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &ev);
    } else {
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    }
    XFlush(display);
}

void Application::retain_window(std::shared_ptr<void> window, std::uint64_t id) { windows_[id] = std::move(window); }

void Application::release_window(std::uint64_t id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    // Moved out first: the window's own release may come back here.
    std::shared_ptr<void> held = std::move(it->second);
    windows_.erase(it);
}

}  // namespace orvella::platform
