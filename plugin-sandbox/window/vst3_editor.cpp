#include "window/vst3_editor.h"

#include <algorithm>

#include "orvella/platform/autorelease_scope.h"
#include "orvella/plugin_host/vst3/vst3_unit.h"

namespace orvella::window {

using namespace vst3;

namespace {

// A rectangle's sides, at least 1 each.
void sides_of(const ViewRect& rect, std::uint32_t& width, std::uint32_t& height) {
    const std::int64_t w = std::int64_t(rect.right) - rect.left;
    const std::int64_t h = std::int64_t(rect.bottom) - rect.top;
    width = static_cast<std::uint32_t>(std::clamp<std::int64_t>(w, 1, UINT32_MAX));
    height = static_cast<std::uint32_t>(std::clamp<std::int64_t>(h, 1, UINT32_MAX));
}

ViewRect rect_of(std::uint32_t width, std::uint32_t height) {
    // A view rectangle holds signed 32-bit sides.
    return ViewRect{0, 0, static_cast<int32>(std::min<std::uint32_t>(width, INT32_MAX)),
                    static_cast<int32>(std::min<std::uint32_t>(height, INT32_MAX))};
}

}  // namespace

Outcome<AttachedEditor> attach_vst3_editor(Vst3Unit& unit, std::uint64_t parent_view) {
    unit.close_editor();  // a view left from before goes first
    IEditController* controller = unit.controller();
    Ref<IPlugView> view = controller ? Ref<IPlugView>::adopt(controller->createView(kViewTypeEditor)) : nullptr;
    if (!view) return Failure{"the plugin has no editor"};
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
        return Failure{"the plugin's editor cannot be embedded on this platform"};
    view->setFrame(unit.frame());
    // The parent is passed as the window id itself, the way X11 hosts embed editors.
    void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent_view));
    if (view->attached(parent, kPlatformTypeX11EmbedWindowID) != kResultOk) {
        view->setFrame(nullptr);
        return Failure{"the plugin would not attach its editor"};
    }
    AttachedEditor attached;
    ViewRect size{};
    if (view->getSize(&size) == kResultOk) sides_of(size, attached.width, attached.height);
    unit.view() = std::move(view);
    return attached;
}

bool vst3_editor_resizable(Vst3Unit& unit) {
    platform::AutoreleaseScope pool;
    return unit.view() && unit.view()->canResize() == kResultTrue;
}

void negotiate_vst3_size(Vst3Unit& unit, std::uint32_t& width, std::uint32_t& height) {
    IPlugView* view = unit.view().get();
    if (!view) return;
    ViewRect rect = rect_of(width, height);
    if (view->canResize() == kResultTrue) {
        // Their answers do not matter: the plugin says what it takes by changing the rectangle.
        (void)view->checkSizeConstraint(&rect);
        (void)view->onSize(&rect);
        sides_of(rect, width, height);
        return;
    }
    if (view->getSize(&rect) == kResultOk) sides_of(rect, width, height);
}

}  // namespace orvella::window
