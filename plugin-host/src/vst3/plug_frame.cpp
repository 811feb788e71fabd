#include "orvella/plugin_host/vst3/plug_frame.h"

#include <algorithm>

namespace orvella {

using namespace vst3;

PlugFrame::~PlugFrame() = default;

tresult PlugFrame::queryInterface(const TUID iid, void** obj) {
    return answer_query<IPlugFrame, IRunLoop>(this, iid, obj);
}

uint32 PlugFrame::release() {
    const std::uint64_t n = refs_.drop();
    if (n == 0) delete this;
    return static_cast<uint32>(n);
}

tresult PlugFrame::resizeView(IPlugView* view, ViewRect* new_size) {
    if (!view || !new_size) return kInvalidArgument;
    std::int64_t width = std::int64_t(new_size->right) - new_size->left;
    std::int64_t height = std::int64_t(new_size->bottom) - new_size->top;
    if (width < 2) width = 1;
    if (height < 2) height = 1;
    // A difference of two 32-bit values may need 33 bits; the size words hold 32.
    width = std::min<std::int64_t>(width, UINT32_MAX);
    height = std::min<std::int64_t>(height, UINT32_MAX);
    requests_->requested_size.store((std::uint64_t(width) << 32) | std::uint64_t(height), std::memory_order_release);
    view->onSize(new_size);
    return kResultOk;
}

tresult PlugFrame::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
    if (!handler || fd < 0) return kInvalidArgument;
    std::lock_guard guard(run_loop_mutex_);
    watches_.push_back({Ref<IEventHandler>::share(handler), fd});
    return kResultOk;
}

tresult PlugFrame::unregisterEventHandler(IEventHandler* handler) {
    if (!handler) return kInvalidArgument;
    std::vector<Watch> gone;  // released after the lock, since a release may call into the plugin
    {
        std::lock_guard guard(run_loop_mutex_);
        const auto keep = std::stable_partition(watches_.begin(), watches_.end(),
                                                [&](const Watch& w) { return w.handler.get() != handler; });
        std::move(keep, watches_.end(), std::back_inserter(gone));
        watches_.erase(keep, watches_.end());
    }
    return gone.empty() ? kResultFalse : kResultOk;
}

tresult PlugFrame::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
    if (!handler) return kInvalidArgument;
    // A zero interval would fire on every pass; one millisecond is the finest the loop keeps.
    const auto interval = std::chrono::milliseconds(std::clamp<TimerInterval>(milliseconds, 1, 24ull * 3600 * 1000));
    std::lock_guard guard(run_loop_mutex_);
    timers_.push_back({Ref<ITimerHandler>::share(handler), interval, Clock::now() + interval});
    return kResultOk;
}

tresult PlugFrame::unregisterTimer(ITimerHandler* handler) {
    if (!handler) return kInvalidArgument;
    std::vector<Timer> gone;
    {
        std::lock_guard guard(run_loop_mutex_);
        const auto keep = std::stable_partition(timers_.begin(), timers_.end(),
                                                [&](const Timer& t) { return t.handler.get() != handler; });
        std::move(keep, timers_.end(), std::back_inserter(gone));
        timers_.erase(keep, timers_.end());
    }
    return gone.empty() ? kResultFalse : kResultOk;
}

std::vector<int> PlugFrame::watched_descriptors() const {
    std::vector<int> fds;
    std::lock_guard guard(run_loop_mutex_);
    for (const auto& w : watches_) {
        if (std::find(fds.begin(), fds.end(), w.fd) == fds.end()) fds.push_back(w.fd);
    }
    return fds;
}

void PlugFrame::on_readable(int fd) {
    std::vector<Ref<IEventHandler>> due;
    {
        std::lock_guard guard(run_loop_mutex_);
        for (const auto& w : watches_) {
            if (w.fd == fd) due.push_back(w.handler);
        }
    }
    for (auto& handler : due) handler->onFDIsSet(fd);
}

void PlugFrame::run_due_timers(Clock::time_point now) {
    std::vector<Ref<ITimerHandler>> due;
    {
        std::lock_guard guard(run_loop_mutex_);
        for (auto& t : timers_) {
            if (t.due > now) continue;
            due.push_back(t.handler);
            // The next turn counts from now: a late pass does not fire a timer several times.
            t.due = now + t.interval;
        }
    }
    for (auto& handler : due) handler->onTimer();
}

PlugFrame::Clock::time_point PlugFrame::next_timer_due() const {
    std::lock_guard guard(run_loop_mutex_);
    auto earliest = Clock::time_point::max();
    for (const auto& t : timers_) earliest = std::min(earliest, t.due);
    return earliest;
}

}  // namespace orvella
