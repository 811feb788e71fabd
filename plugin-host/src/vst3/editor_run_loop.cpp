#include "orvella/plugin_host/vst3/editor_run_loop.h"

#include <poll.h>

#include <algorithm>
#include <iterator>
#include <thread>

namespace orvella {

using namespace vst3;

namespace {

// Polls the descriptors for reading, waiting at most timeout_ms; the ready ones.
std::vector<int> ready_descriptors(const std::vector<int>& fds, int timeout_ms) {
    std::vector<pollfd> watched;
    watched.reserve(fds.size());
    for (int fd : fds) watched.push_back(pollfd{fd, POLLIN, 0});
    std::vector<int> ready;
    if (poll(watched.data(), watched.size(), timeout_ms) <= 0) return ready;
    for (const pollfd& p : watched)
        if (p.revents & (POLLIN | POLLERR | POLLHUP)) ready.push_back(p.fd);
    return ready;
}

}  // namespace

EditorRunLoop& EditorRunLoop::shared() {
    static EditorRunLoop* const loop = new EditorRunLoop;  // see the header: never destroyed
    return *loop;
}

tresult EditorRunLoop::register_event_handler(IEventHandler* handler, FileDescriptor fd) {
    if (!handler || fd < 0) return kInvalidArgument;
    std::lock_guard guard(mutex_);
    watches_.push_back({Ref<IEventHandler>::share(handler), fd});
    return kResultOk;
}

tresult EditorRunLoop::unregister_event_handler(IEventHandler* handler) {
    if (!handler) return kInvalidArgument;
    std::vector<Watch> gone;  // released after the lock, since a release may call into the plugin
    {
        std::lock_guard guard(mutex_);
        const auto keep = std::stable_partition(watches_.begin(), watches_.end(),
                                                [&](const Watch& w) { return w.handler.get() != handler; });
        std::move(keep, watches_.end(), std::back_inserter(gone));
        watches_.erase(keep, watches_.end());
    }
    return gone.empty() ? kResultFalse : kResultOk;
}

tresult EditorRunLoop::register_timer(ITimerHandler* handler, TimerInterval milliseconds) {
    if (!handler) return kInvalidArgument;
    // A zero interval would fire on every pass; one millisecond is the finest the loop keeps.
    const auto interval = std::chrono::milliseconds(std::clamp<TimerInterval>(milliseconds, 1, 24ull * 3600 * 1000));
    std::lock_guard guard(mutex_);
    timers_.push_back({Ref<ITimerHandler>::share(handler), interval, Clock::now() + interval, std::nullopt});
    return kResultOk;
}

tresult EditorRunLoop::unregister_timer(ITimerHandler* handler) {
    if (!handler) return kInvalidArgument;
    std::vector<Timer> gone;
    {
        std::lock_guard guard(mutex_);
        const auto keep = std::stable_partition(timers_.begin(), timers_.end(),
                                                [&](const Timer& t) { return t.handler.get() != handler; });
        std::move(keep, timers_.end(), std::back_inserter(gone));
        timers_.erase(keep, timers_.end());
    }
    return gone.empty() ? kResultFalse : kResultOk;
}

bool EditorRunLoop::idle() const {
    std::lock_guard guard(mutex_);
    return watches_.empty() && timers_.empty();
}

void EditorRunLoop::turn(Clock::time_point now) {
    const std::vector<int> fds = watched_descriptors();
    if (!fds.empty())
        for (int fd : ready_descriptors(fds, 0)) on_readable(fd);
    run_due_timers(now);
}

void EditorRunLoop::settle(Clock::duration settle_time) {
    const Clock::time_point deadline = Clock::now() + settle_time;
    for (;;) {
        turn(Clock::now());
        const Clock::time_point until = std::min(deadline, settled_at(settle_time));
        if (Clock::now() >= until) return;
        wait_for_work(std::min(until, next_timer_due()));
    }
}

std::vector<int> EditorRunLoop::watched_descriptors() const {
    std::vector<int> fds;
    std::lock_guard guard(mutex_);
    for (const auto& w : watches_) {
        if (std::find(fds.begin(), fds.end(), w.fd) == fds.end()) fds.push_back(w.fd);
    }
    return fds;
}

void EditorRunLoop::on_readable(int fd) {
    std::vector<Ref<IEventHandler>> due;
    {
        std::lock_guard guard(mutex_);
        for (const auto& w : watches_) {
            if (w.fd == fd) due.push_back(w.handler);
        }
    }
    for (auto& handler : due) handler->onFDIsSet(fd);
}

void EditorRunLoop::run_due_timers(Clock::time_point now) {
    std::vector<Ref<ITimerHandler>> due;
    {
        std::lock_guard guard(mutex_);
        for (auto& t : timers_) {
            if (t.due > now) continue;
            due.push_back(t.handler);
            if (!t.first_turn) t.first_turn = now;
            // The next turn counts from now: a late pass does not fire a timer several times.
            t.due = now + t.interval;
        }
    }
    for (auto& handler : due) handler->onTimer();
}

EditorRunLoop::Clock::time_point EditorRunLoop::next_timer_due() const {
    std::lock_guard guard(mutex_);
    auto earliest = Clock::time_point::max();
    for (const auto& t : timers_) earliest = std::min(earliest, t.due);
    return earliest;
}

EditorRunLoop::Clock::time_point EditorRunLoop::settled_at(Clock::duration settle_time) const {
    std::lock_guard guard(mutex_);
    auto latest = Clock::time_point::min();
    for (const auto& t : timers_) latest = std::max(latest, t.first_turn.value_or(t.due) + settle_time);
    return latest;
}

void EditorRunLoop::wait_for_work(Clock::time_point until) const {
    const auto now = Clock::now();
    if (until <= now) return;
    // Rounded up, so the wait does not end just before the time and spin.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    const int timeout_ms = static_cast<int>(std::min<std::int64_t>(ms, 1000));
    const std::vector<int> fds = watched_descriptors();
    if (fds.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    } else {
        (void)ready_descriptors(fds, timeout_ms);
    }
}

}  // namespace orvella
