/*
 * The frame handed to a plugin's editor. A resize request is packed into a shared atomic word and
 * applied to the view at once. Event-handler and timer registrations go to the shared editor run
 * loop, tagged with the module's serial so they can all be released together when the module goes.
 */
#include "orvella/plugin_host/vst3/plug_frame.h"

#include <algorithm>

namespace orvella {

using namespace vst3;

PlugFrame::~PlugFrame() = default;

tresult PlugFrame::queryInterface(const TUID iid, void** obj) {
    return answer_query<IPlugFrame, IRunLoop>(this, iid, obj);
}

// A count-based reference. The object deletes itself when the last reference is released.
uint32 PlugFrame::release() {
    const std::uint64_t n = refs_.drop();
    if (n == 0) delete this;
    return static_cast<uint32>(n);
}

// Width and height are worked out in 64 bits, raised to at least 1 and capped at UINT32_MAX. They
// are then packed with the width in the high word: the rect 0,0,800,600 stores (800 << 32) | 600,
// and a rect 5 pixels wide stores width 5 while one pixel or less stores 1.
tresult PlugFrame::resizeView(IPlugView* view, ViewRect* new_size) {
    if (!view || !new_size) return kInvalidArgument;
    std::int64_t width = std::int64_t(new_size->right) - new_size->left;
    std::int64_t height = std::int64_t(new_size->bottom) - new_size->top;
    if (width < 2) width = 1;
    if (height < 2) height = 1;
    // A difference of two 32-bit values may need 33 bits; the size words hold 32.
    width = std::min<std::int64_t>(width, UINT32_MAX);
    height = std::min<std::int64_t>(height, UINT32_MAX);
    // The release store publishes the packed size to any thread that loads it with acquire order.
    requests_->requested_size.store((std::uint64_t(width) << 32) | std::uint64_t(height), std::memory_order_release);
    view->onSize(new_size);
    return kResultOk;
}

tresult PlugFrame::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
    return run_loop_.register_event_handler(handler, fd, module_);
}

tresult PlugFrame::unregisterEventHandler(IEventHandler* handler) { return run_loop_.unregister_event_handler(handler); }

tresult PlugFrame::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
    return run_loop_.register_timer(handler, milliseconds, module_);
}

tresult PlugFrame::unregisterTimer(ITimerHandler* handler) { return run_loop_.unregister_timer(handler); }

}  // namespace orvella
