#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace orvella::platform {

// How the application presents itself: accessory means no dock icon and no menu bar, while its
// windows may still come to the front.
enum class ActivationPolicy : int { regular = 0, accessory = 1, prohibited = 2 };

// One window-system event, kept as the raw bytes of the display connection's event record so
// callers need no window-system headers.
struct Event {
    alignas(long) unsigned char raw[24 * sizeof(long)];

    int type() const;
    // The native window the event is about (0 when none).
    std::uint64_t window() const;
};

// Receives the events of one native window (an editor window registers itself).
class EventTarget {
public:
    virtual ~EventTarget() = default;
    virtual void handle_event(const Event& event) = 0;
};

// The process's application object: the connection to the window system and its event queue.
// With no display to connect to (no DISPLAY, or one that cannot be opened) it runs headless:
// there are never events and windows cannot be made, but everything else works.
// Used on the main thread only.
class Application {
public:
    // The process-wide application object, connected on first use. Callers hold a reference for
    // as long as they use it.
    static std::shared_ptr<Application> shared();

    // A separate application object on the named display (none: headless). For tests.
    static std::shared_ptr<Application> connect(const std::optional<std::string>& display_name);

    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    bool headless() const { return display_ == nullptr; }
    // The native display connection (an Xlib Display*), or null when headless.
    void* native_display() const { return display_; }

    void set_activation_policy(ActivationPolicy policy) { policy_ = policy; }
    ActivationPolicy activation_policy() const { return policy_; }
    void finish_launching();

    // The next queued event, or none when nothing is queued. Never blocks: the pump asks with
    // a date in the past.
    std::optional<Event> next_event();
    // Hands an event to the target registered for its window; others are dropped.
    void send_event(const Event& event);
    // Pushes out whatever drawing and window changes were made since the last pump.
    void update_windows();

    void add_target(std::uint64_t window, EventTarget* target);
    void remove_target(std::uint64_t window);

private:
    explicit Application(void* display) : display_(display) {}

    void* display_ = nullptr;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    std::unordered_map<std::uint64_t, EventTarget*> targets_;
};

}  // namespace orvella::platform
