#include "platform/app/application.h"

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
    // Plugin code in this process may talk to the window system from its own threads.
    static std::once_flag threads_once;
    std::call_once(threads_once, [] { XInitThreads(); });
    return XOpenDisplay(name->c_str());
}

}  // namespace

std::shared_ptr<Application> Application::connect(const std::optional<std::string>& display_name) {
    return std::shared_ptr<Application>(new Application(open_display(display_name)));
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
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void Application::finish_launching() {
    if (display_) XSync(static_cast<Display*>(display_), False);
}

std::optional<Event> Application::next_event() {
    if (!display_) return std::nullopt;
    auto* display = static_cast<Display*>(display_);
    // XPending flushes requests and reads what has arrived without blocking.
    if (XPending(display) <= 0) return std::nullopt;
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
    if (display_) XFlush(static_cast<Display*>(display_));
}

void Application::add_target(std::uint64_t window, EventTarget* target) { targets_[window] = target; }

void Application::remove_target(std::uint64_t window) { targets_.erase(window); }

}  // namespace orvella::platform
