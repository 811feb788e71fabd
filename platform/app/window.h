#pragma once

#include "platform/app/application.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvella::platform {

// Geometry in points; on this platform a point is one pixel.
struct Size {
    double width = 0;
    double height = 0;
};
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Style bits of a window, as the application frameworks number them.
inline constexpr unsigned kStyleTitled = 1;
inline constexpr unsigned kStyleClosable = 2;
inline constexpr unsigned kStyleMiniaturizable = 4;
inline constexpr unsigned kStyleResizable = 8;

// Window levels: normal windows, and floating ones kept above them.
inline constexpr int kNormalWindowLevel = 0;
inline constexpr int kFloatingWindowLevel = 3;

// Window sides the window system accepts; larger or smaller requests are clamped.
inline constexpr std::uint32_t kMinWindowSide = 1;
inline constexpr std::uint32_t kMaxWindowSide = 32767;
std::uint32_t clamp_window_side(double side);

// A plain view: a native child window that another component (a plugin editor) can put its
// own window into. Made off-screen; a window shows it once it is its content view.
class View {
public:
    // Null when the application has no display.
    static std::shared_ptr<View> make(Application& app, Rect frame);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    void set_frame(Rect frame);
    Rect frame() const { return frame_; }
    // The native window id (an X11 Window).
    std::uint64_t native_handle() const { return id_; }

private:
    View(Application& app, std::uint64_t id, Rect frame) : app_(&app), id_(id), frame_(frame) {}
    friend class Window;

    Application* app_;
    std::uint64_t id_;
    Rect frame_;
};

// A titled top-level window with a content view. Main thread only. The application keeps a
// window that is on screen until it is closed, so the window outlives its other references.
class Window : public EventTarget, public std::enable_shared_from_this<Window> {
public:
    // Null when the application has no display. The rectangle is the content area.
    static std::shared_ptr<Window> make(Application& app, Rect content, unsigned style_mask, int backing, bool defer);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void set_released_when_closed(bool released) { released_when_closed_ = released; }
    void set_title(const std::string& utf8_title);
    // Puts the view in the window, filling its content area; null takes the current one out.
    void set_content_view(std::shared_ptr<View> view);
    const std::shared_ptr<View>& content_view() const { return content_; }
    void set_content_size(Size size);
    void center();
    void set_level(int level);
    int level() const { return level_; }
    void make_key_and_order_front();
    void make_first_responder_none() {}
    // The frame and its content area; the window system draws any decoration outside both.
    Rect frame() const { return frame_; }
    Rect content_rect_for_frame_rect(Rect frame) const { return frame; }
    bool is_visible() const { return visible_; }
    bool is_miniaturized() const { return miniaturized_; }
    unsigned style_mask() const { return style_mask_; }
    // Removes the window from the screen for good.
    void close();

    std::uint64_t native_handle() const { return id_; }

    void handle_event(const Event& event) override;

private:
    Window(Application& app, std::uint64_t id, Rect frame, unsigned style_mask)
        : app_(&app), id_(id), frame_(frame), style_mask_(style_mask) {}
    void apply_size_hints();
    void fit_content_view();
    // Closing through the window's close button: the window leaves the screen but is not
    // released, so its owner notices and finishes the job.
    void perform_close();

    Application* app_;
    std::uint64_t id_;
    Rect frame_;
    unsigned style_mask_;
    std::shared_ptr<View> content_;
    int level_ = kNormalWindowLevel;
    bool visible_ = false;
    bool miniaturized_ = false;
    bool closed_ = false;
    bool released_when_closed_ = true;
    // Geometry notices about requests older than our last resize are out of date.
    unsigned long last_resize_serial_ = 0;
};

// The process id of the application whose window has the focus, if any (what a workspace calls
// its frontmost application): the active window's owner, read from the window system.
std::optional<int> frontmost_application_pid(Application& app);

}  // namespace orvella::platform
