#include "orvella/plugin_host/vst3/editor_run_loop.h"

#include <poll.h>

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>

#include "orvella/plugin_host/descriptor_watch.h"

namespace orvella {

using namespace vst3;

namespace {

// Polls the descriptors for reading, waiting at most timeout_ms; each one's answer (none when
// poll fails or times out).
std::vector<pollfd> poll_descriptors(const std::vector<int>& fds, int timeout_ms) {
    std::vector<pollfd> watched;
    watched.reserve(fds.size());
    for (int fd : fds) watched.push_back(pollfd{fd, POLLIN, 0});
    if (poll(watched.data(), watched.size(), timeout_ms) <= 0) watched.clear();
    return watched;
}

// Moves the elements that match out of list into gone, keeping the order of the rest.
template <class T, class Match>
void move_out(std::vector<T>& list, std::vector<T>& gone, Match match) {
    const auto keep = std::stable_partition(list.begin(), list.end(), [&](const T& item) { return !match(item); });
    std::move(keep, list.end(), std::back_inserter(gone));
    list.erase(keep, list.end());
}

}  // namespace

EditorRunLoop& EditorRunLoop::shared() {
    static EditorRunLoop* const loop = new EditorRunLoop;  // see the header: never destroyed
    return *loop;
}

tresult EditorRunLoop::register_event_handler(IEventHandler* handler, FileDescriptor fd, Owner owner) {
    if (!handler || fd < 0) return kInvalidArgument;
    std::lock_guard guard(mutex_);
    watches_.push_back({next_serial_++, owner, Ref<IEventHandler>::share(handler), fd});
    return kResultOk;
}

tresult EditorRunLoop::unregister_event_handler(IEventHandler* handler) {
    if (!handler) return kInvalidArgument;
    std::vector<Watch> gone;  // released after the lock, since a release may call into the plugin
    {
        std::lock_guard guard(mutex_);
        move_out(watches_, gone, [&](const Watch& w) { return w.handler.get() == handler; });
    }
    return gone.empty() ? kResultFalse : kResultOk;
}

tresult EditorRunLoop::register_timer(ITimerHandler* handler, TimerInterval milliseconds, Owner owner) {
    if (!handler) return kInvalidArgument;
    // A zero interval would fire on every pass; one millisecond is the finest the loop keeps.
    const auto interval = std::chrono::milliseconds(std::clamp<TimerInterval>(milliseconds, 1, 24ull * 3600 * 1000));
    std::lock_guard guard(mutex_);
    timers_.push_back(
        {next_serial_++, owner, Ref<ITimerHandler>::share(handler), interval, Clock::now() + interval, std::nullopt});
    return kResultOk;
}

tresult EditorRunLoop::unregister_timer(ITimerHandler* handler) {
    if (!handler) return kInvalidArgument;
    std::vector<Timer> gone;
    {
        std::lock_guard guard(mutex_);
        move_out(timers_, gone, [&](const Timer& t) { return t.handler.get() == handler; });
    }
    return gone.empty() ? kResultFalse : kResultOk;
}

void EditorRunLoop::release_owner(Owner owner) {
    std::vector<Watch> gone_watches;
    std::vector<Timer> gone_timers;
    {
        std::lock_guard guard(mutex_);
        move_out(watches_, gone_watches, [&](const Watch& w) { return w.owner == owner; });
        move_out(timers_, gone_timers, [&](const Timer& t) { return t.owner == owner; });
    }
}

bool EditorRunLoop::idle() const {
    std::lock_guard guard(mutex_);
    return watches_.empty() && timers_.empty();
}

void EditorRunLoop::turn(Clock::time_point now) {
    Serial polled_before = 0;
    const std::vector<int> fds = watched_descriptors(polled_before);
    if (!fds.empty()) {
        const std::vector<pollfd> answers = poll_descriptors(fds, 0);
        for (const pollfd& p : answers)
            if (descriptor_state(p.revents) == DescriptorState::ended) end_watches(p.fd, polled_before);
        for (const pollfd& p : answers)
            if (descriptor_state(p.revents) == DescriptorState::ready) on_readable(p.fd);
    }
    run_due_timers(now);
}

void EditorRunLoop::settle(Owner owner, Clock::duration settle_time) {
    const Clock::time_point deadline = Clock::now() + settle_time;
    for (;;) {
        turn(Clock::now());
        const Clock::time_point until = std::min(deadline, settled_at(owner, settle_time));
        if (Clock::now() >= until) return;
        wait_for_work(std::min(until, next_timer_due()));
    }
}

std::vector<int> EditorRunLoop::watched_descriptors() const {
    Serial next = 0;
    return watched_descriptors(next);
}

std::vector<int> EditorRunLoop::watched_descriptors(Serial& next) const {
    std::vector<int> fds;
    std::lock_guard guard(mutex_);
    for (const auto& w : watches_) {
        if (std::find(fds.begin(), fds.end(), w.fd) == fds.end()) fds.push_back(w.fd);
    }
    next = next_serial_;
    return fds;
}

void EditorRunLoop::end_watches(int fd, Serial before) {
    std::vector<Watch> gone;
    {
        std::lock_guard guard(mutex_);
        move_out(watches_, gone, [&](const Watch& w) { return w.fd == fd && w.serial < before; });
    }
}

bool EditorRunLoop::watch_stands(Serial serial) const {
    std::lock_guard guard(mutex_);
    return std::any_of(watches_.begin(), watches_.end(), [&](const Watch& w) { return w.serial == serial; });
}

bool EditorRunLoop::timer_stands(Serial serial) const {
    std::lock_guard guard(mutex_);
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.serial == serial; });
}

void EditorRunLoop::on_readable(int fd) {
    std::vector<std::pair<Serial, Ref<IEventHandler>>> due;
    {
        std::lock_guard guard(mutex_);
        for (const auto& w : watches_) {
            if (w.fd == fd) due.emplace_back(w.serial, w.handler);
        }
    }
    // An earlier handler of this turn may have taken a later one back (and freed what it uses).
    for (auto& [serial, handler] : due)
        if (watch_stands(serial)) handler->onFDIsSet(fd);
}

void EditorRunLoop::run_due_timers(Clock::time_point now) {
    std::vector<std::pair<Serial, Ref<ITimerHandler>>> due;
    {
        std::lock_guard guard(mutex_);
        for (auto& t : timers_) {
            if (t.due > now) continue;
            due.emplace_back(t.serial, t.handler);
            if (!t.first_turn) t.first_turn = now;
            // The next turn counts from now: a late pass does not fire a timer several times.
            t.due = now + t.interval;
        }
    }
    for (auto& [serial, handler] : due)
        if (timer_stands(serial)) handler->onTimer();
}

EditorRunLoop::Clock::time_point EditorRunLoop::next_timer_due() const {
    std::lock_guard guard(mutex_);
    auto earliest = Clock::time_point::max();
    for (const auto& t : timers_) earliest = std::min(earliest, t.due);
    return earliest;
}

EditorRunLoop::Clock::time_point EditorRunLoop::settled_at(Owner owner, Clock::duration settle_time) const {
    std::lock_guard guard(mutex_);
    auto latest = Clock::time_point::min();
    for (const auto& t : timers_) {
        if (t.owner == owner) latest = std::max(latest, t.first_turn.value_or(t.due) + settle_time);
    }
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
        // Any answer ends the wait; the next turn reads it (and ends the watches of a closed
        // descriptor, so that this wait does not return at once again).
        (void)poll_descriptors(fds, timeout_ms);
    }
}

}  // namespace orvella
