#pragma once

#include <atomic>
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

    // True without a display, and from the moment the connection to it was lost.
    bool headless() const { return display_ == nullptr || lost_.load(std::memory_order_acquire); }
    // The native display connection (an Xlib Display*), or null when headless.
    void* native_display() const { return headless() ? nullptr : display_; }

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

    // Brings the application's key window (the one last ordered front) to the front and gives
    // it the keyboard.
    void activate_ignoring_other_apps();
    void set_key_window(std::uint64_t window) { key_window_ = window; }
    std::uint64_t key_window() const { return key_window_; }

    // Windows on screen are kept by the application until they are closed, so dropping the
    // last other reference to a window leaves it where it is.
    void retain_window(std::shared_ptr<void> window, std::uint64_t id);
    void release_window(std::uint64_t id);

    // Called when the connection to the display broke: from here on the application runs
    // headless and never touches the connection again.
    void mark_display_lost() { lost_.store(true, std::memory_order_release); }

private:
    explicit Application(void* display) : display_(display) {}

    void* display_ = nullptr;
    std::atomic<bool> lost_{false};
    std::uint64_t key_window_ = 0;
    std::unordered_map<std::uint64_t, std::shared_ptr<void>> windows_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    std::unordered_map<std::uint64_t, EventTarget*> targets_;
};

}  // namespace orvella::platform
