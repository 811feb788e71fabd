/*
 * Opens a floating native window around a plugin editor and keeps the two in step afterwards. open
 * makes a default-sized view and lets the CLAP or VST3 attach code embed the editor in it. It then
 * sizes a window to what the plugin reported and records the size the window system actually took.
 * width_ and height_ hold the last accepted size, so follow_user_resize negotiates only when the
 * window's size has moved away from it. close works on an rvalue and tears down editor, content
 * view and window in that order.
 */
#include "window/editor_window.h"

#include <algorithm>
#include <cmath>

#include "orvella/platform/autorelease_scope.h"
#include "orvella/plugin_host/file_unit.h"
#include "window/clap_editor.h"
#include "window/vst3_editor.h"

namespace orvella::window {

using platform::AutoreleaseScope;

namespace {

constexpr int kBufferedBacking = 2;
constexpr unsigned kFixedStyle = platform::kStyleTitled | platform::kStyleClosable | platform::kStyleMiniaturizable;
constexpr unsigned kResizableStyle = kFixedStyle | platform::kStyleResizable;

// A side read back from the window: rounded half away from zero, within 1..2^32-1.
std::uint32_t side_of(double points) {
    const double rounded = std::round(points);
    // The negated test also sends NaN to 1. For example, 0.4 rounds to 0 and becomes 1, while 2.5
    // rounds to 3.
    if (!(rounded >= 1.0)) return 1;
    if (rounded >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(rounded);
}

}  // namespace

Outcome<EditorWindow> EditorWindow::open(platform::Application& app, FileUnit& unit, const std::string& title) {
    AutoreleaseScope pool;
    std::shared_ptr<platform::View> view =
        platform::View::make(app, {0, 0, double(kDefaultEditorWidth), double(kDefaultEditorHeight)});
    if (!view) return Failure{"there is no display to show the editor on"};

    AttachedEditor attached;
    {
        AutoreleaseScope inner;
        // Starts as a failure, so a unit that is neither CLAP nor VST3 reports that the plugin has
        // no editor.
        Outcome<AttachedEditor> made = Failure{"the plugin has no editor"};
        if (ClapUnit* clap = unit.clap()) made = attach_clap_editor(*clap, view->native_handle());
        if (Vst3Unit* vst3 = unit.vst3()) made = attach_vst3_editor(*vst3, view->native_handle());
        if (!made) return Failure{made.error()};
        attached = made.value();
    }

    bool resizable = false;
    {
        AutoreleaseScope inner;
        if (ClapUnit* clap = unit.clap()) resizable = clap_editor_resizable(*clap);
        if (Vst3Unit* vst3 = unit.vst3()) resizable = vst3_editor_resizable(*vst3);
    }
    // A zero side in the attach result becomes 1, so the window never gets an empty content
    // rectangle.
    const std::uint32_t width = std::max<std::uint32_t>(attached.width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(attached.height, 1);

    const platform::Rect content{0, 0, double(width), double(height)};
    auto window = platform::Window::make(app, content, resizable ? kResizableStyle : kFixedStyle, kBufferedBacking, false);
    if (!window) {
        // The display went away between the view and the window.
        unit.close_editor();
        return Failure{"there is no display to show the editor on"};
    }
    // The window object must outlive the user's closing of it, because closed_by_user and close
    // still call into it afterwards.
    window->set_released_when_closed(false);
    window->set_title(title);
    view->set_frame(content);
    window->set_content_view(view);
    window->set_content_size({double(width), double(height)});
    window->center();
    window->set_level(platform::kFloatingWindowLevel);
    window->make_key_and_order_front();
    app.activate_ignoring_other_apps();
    // The window's sides were clamped to what the window system takes; that is its size now.
    const platform::Rect placed = window->content_rect_for_frame_rect(window->frame());
    return EditorWindow(std::move(window), std::move(view), side_of(placed.width), side_of(placed.height),
                        platform::kFloatingWindowLevel, resizable);
}

void EditorWindow::close(FileUnit& unit) && {
    {
        AutoreleaseScope pool;
        window_->make_first_responder_none();
        // The plugin's editor is closed while its view is still the window's content, before the
        // view is detached and released.
        unit.close_editor();
        window_->set_content_view(nullptr);
        window_->close();
        view_.reset();
    }
    // window_ is released after the autorelease scope above has ended.
    window_.reset();
}

void EditorWindow::front(platform::Application& app) {
    AutoreleaseScope pool;
    window_->make_key_and_order_front();
    app.activate_ignoring_other_apps();
}

// A minimised window is not visible but still open, so it does not count as closed.
bool EditorWindow::closed_by_user() const { return !window_->is_visible() && !window_->is_miniaturized(); }

void EditorWindow::follow_user_resize(FileUnit& unit) {
    if (!resizable_) return;
    AutoreleaseScope pool;
    const platform::Rect content = window_->content_rect_for_frame_rect(window_->frame());
    const std::uint32_t w = side_of(content.width);
    const std::uint32_t h = side_of(content.height);
    // When the size still matches the last accepted one, for example because the user has not
    // dragged the window, the plugin is not asked.
    if (w == width_ && h == height_) return;
    std::uint32_t nw = w, nh = h;
    {
        AutoreleaseScope inner;
        if (ClapUnit* clap = unit.clap()) negotiate_clap_size(*clap, nw, nh);
        if (Vst3Unit* vst3 = unit.vst3()) negotiate_vst3_size(*vst3, nw, nh);
    }
    // The window snaps only when the plugin answered a different size. For example, if the user
    // drags to 500x300 and a fixed editor reports 400x300, the window returns to 400x300.
    if (nw != w || nh != h) window_->set_content_size({double(nw), double(nh)});
    // Stored clamped, as in resize_to, so the next comparison is against what the window can
    // actually hold.
    width_ = platform::clamp_window_side(nw);
    height_ = platform::clamp_window_side(nh);
}

void EditorWindow::resize_to(std::uint32_t width, std::uint32_t height) {
    AutoreleaseScope pool;
    window_->set_content_size({double(width), double(height)});
    // What the window system took, so the next pass does not mistake the clamp for the user.
    width_ = platform::clamp_window_side(width);
    height_ = platform::clamp_window_side(height);
}

void EditorWindow::set_level(int level) {
    window_->set_level(level);
    level_ = level;
}

}  // namespace orvella::window
