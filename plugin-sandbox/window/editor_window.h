#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orvella/clap_host/outcome.h"
#include "platform/app/window.h"

namespace orvella {
class FileUnit;
}

namespace orvella::window {

// Default content size of an editor whose plugin reports no usable size.
inline constexpr std::uint32_t kDefaultEditorWidth = 640;
inline constexpr std::uint32_t kDefaultEditorHeight = 400;

// A window of the helper's own with a plugin's editor embedded in its content view. Held by
// one instance at a time. Dropping it lets go of the window and the view without closing the
// window (the application keeps a window on screen until it is closed). Main thread only.
class EditorWindow {
public:
    // Makes the content view, attaches the plugin's editor to it and shows it in a new window
    // sized to what the plugin reports, floating and in front. On failure nothing stays
    // attached and no window is made.
    static Outcome<EditorWindow> open(platform::Application& app, FileUnit& unit, const std::string& title);

    // Detaches the plugin's editor and closes the window.
    void close(FileUnit& unit) &&;
    // Brings the window to the front; its level stays.
    void front(platform::Application& app);

    // The user closed the window (it is neither on screen nor miniaturized).
    bool closed_by_user() const;
    // Offers the plugin the size the user gave the window and settles on the size it takes.
    void follow_user_resize(FileUnit& unit);
    // The plugin asked for a content size.
    void resize_to(std::uint32_t width, std::uint32_t height);
    void set_level(int level);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    int level() const { return level_; }
    bool resizable() const { return resizable_; }
    const std::shared_ptr<platform::Window>& native_window() const { return window_; }

private:
    EditorWindow(std::shared_ptr<platform::Window> window, std::shared_ptr<platform::View> view, std::uint32_t width,
                 std::uint32_t height, int level, bool resizable)
        : window_(std::move(window)), view_(std::move(view)), width_(width), height_(height), level_(level),
          resizable_(resizable) {}

    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::View> view_;
    std::uint32_t width_;
    std::uint32_t height_;
    int level_;
    bool resizable_;
};

// What embedding a plugin's editor in a view settled on.
struct AttachedEditor {
    std::uint32_t width = kDefaultEditorWidth;
    std::uint32_t height = kDefaultEditorHeight;
};

}  // namespace orvella::window
