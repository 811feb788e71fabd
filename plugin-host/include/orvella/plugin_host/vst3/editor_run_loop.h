#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "orvella/plugin_host/vst3/ref.h"
#include "orvella/vst3/view.h"

namespace orvella {

// The run loop that VST3 editors on Linux reach through their plug frame (IRunLoop): file
// descriptors to watch and timers to fire, turned on the main thread by the host's main loop.
//
// The process has one (`shared`), whichever frame a plugin asks: a plugin's UI library may keep
// the first run loop it was given for every later view of its module for as long as any of them
// is open, so a handler has to keep being served whatever frame it came through, also after the
// unit that owned that frame is gone (as long as its module is there). Registrations may come on
// any thread; handlers are called only by the thread that turns the loop, and never under its
// lock.
//
// Each registration remembers the module it came from (its owner): a module's handlers are
// taken back when the module goes, before its exit runs, and only its own timers hold up the
// removal of one of its views.
class EditorRunLoop {
public:
    using Clock = std::chrono::steady_clock;
    // Names the module a registration came from; no module has the number 0.
    using Owner = std::uint64_t;
    static constexpr Owner kNoOwner = 0;

    // How long after its first turn a timer is still taken for part of an editor's opening (see
    // settle). The VST3 SDK's UI library fades an element for about 1.2 s after its first turn.
    static constexpr Clock::duration kSettleTime = std::chrono::milliseconds(1500);

    // The process's run loop. Never destroyed: handlers still registered when the process ends
    // belong to plugin modules that may no longer be there to release them.
    static EditorRunLoop& shared();

    EditorRunLoop() = default;
    EditorRunLoop(const EditorRunLoop&) = delete;
    EditorRunLoop& operator=(const EditorRunLoop&) = delete;

    // The run-loop operations of a plug frame; any thread. A handler registered twice is called
    // twice; unregistering drops all its registrations and answers kResultFalse when there were
    // none. A registration dropped while the loop turns is not called after that in the turn.
    vst3::tresult register_event_handler(vst3::IEventHandler* handler, vst3::FileDescriptor fd,
                                         Owner owner = kNoOwner);
    vst3::tresult unregister_event_handler(vst3::IEventHandler* handler);
    vst3::tresult register_timer(vst3::ITimerHandler* handler, vst3::TimerInterval milliseconds,
                                 Owner owner = kNoOwner);
    vst3::tresult unregister_timer(vst3::ITimerHandler* handler);

    // Drops every registration of the owner and releases its handlers; main thread, while the
    // owner's code can still take the releases (before its module's exit).
    void release_owner(Owner owner);

    // True when nothing is registered; any thread.
    bool idle() const;

    // One turn, main thread: the handlers of watched descriptors that are ready now (without
    // waiting), then every timer that is due by now. A descriptor that poll finds closed or in
    // error ends its watches without a call (see descriptor_state).
    void turn(Clock::time_point now);

    // Main thread, right before a view of the owner's module is removed. Some editors stop, on
    // their own, work they started when they opened (the SDK's UI library runs a short animation
    // on a timer), and a UI library that is torn down while that work is still running may stop
    // its timer after it has let go of the run loop, which that library treats as fatal. So the
    // loop keeps turning until every timer of the owner has had settle_time since its first turn,
    // at most settle_time in all. Each module carries its own copy of such a library, so other
    // modules' timers do not hold the removal up; they are served meanwhile. When the owner's
    // timers are older it returns at once, after one turn.
    void settle(Owner owner, Clock::duration settle_time = kSettleTime);

    // The parts of a turn, for tests.
    std::vector<int> watched_descriptors() const;
    // Calls every handler registered for fd.
    void on_readable(int fd);
    // Fires every timer whose interval has passed by now, once each, and schedules its next turn.
    void run_due_timers(Clock::time_point now);
    // The time the earliest timer falls due; max() when there is none.
    Clock::time_point next_timer_due() const;

private:
    // A registration is known by its serial number, given once: the same handler registered
    // again, or after it was dropped, is another registration.
    using Serial = std::uint64_t;
    struct Watch {
        Serial serial;
        Owner owner;
        Ref<vst3::IEventHandler> handler;
        int fd;
    };
    struct Timer {
        Serial serial;
        Owner owner;
        Ref<vst3::ITimerHandler> handler;
        Clock::duration interval;
        Clock::time_point due;
        std::optional<Clock::time_point> first_turn;
    };

    // The descriptors watched now, and the first serial that a later registration will get.
    std::vector<int> watched_descriptors(Serial& next) const;
    // Drops the watches of fd made before serial `before`, without a call.
    void end_watches(int fd, Serial before);
    // Whether the registration is still in place; taken right before each call.
    bool watch_stands(Serial serial) const;
    bool timer_stands(Serial serial) const;
    // When every timer of the owner will have had settle_time since its first turn (a timer not
    // turned yet counts from when it falls due); min() without such timers.
    Clock::time_point settled_at(Owner owner, Clock::duration settle_time) const;
    // Returns at until, or earlier once a watched descriptor is ready.
    void wait_for_work(Clock::time_point until) const;

    mutable std::mutex mutex_;
    std::vector<Watch> watches_;
    std::vector<Timer> timers_;
    Serial next_serial_ = 1;
};

}  // namespace orvella
