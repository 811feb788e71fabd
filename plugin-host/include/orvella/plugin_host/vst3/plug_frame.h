#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "orvella/plugin_host/vst3/host_object.h"
#include "orvella/plugin_host/vst3/requests.h"
#include "orvella/vst3/view.h"

namespace orvella {

// The frame around a plugin's editor view. resizeView may come on any thread and only records
// the wanted size for the main loop (then lets the view know its new size at once). On Linux
// the frame is also the plugin's run loop: its editor registers file descriptors to watch and
// timers to fire, which the host's main loop services through on_readable and run_due_timers.
class PlugFrame final : public vst3::IPlugFrame, public vst3::IRunLoop {
public:
    using Clock = std::chrono::steady_clock;

    static Ref<PlugFrame> create(std::shared_ptr<Vst3Requests> requests) {
        return Ref<PlugFrame>::adopt(new PlugFrame(std::move(requests)));
    }

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override { return refs_.add(); }
    vst3::uint32 release() override;

    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* new_size) override;

    vst3::tresult registerEventHandler(vst3::IEventHandler* handler, vst3::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler, vst3::TimerInterval milliseconds) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    // The file descriptors the plugin wants watched, each once.
    std::vector<int> watched_descriptors() const;
    // Calls every handler registered for fd.
    void on_readable(int fd);
    // Fires every timer whose interval has passed by now, once each, and schedules its next turn.
    void run_due_timers(Clock::time_point now);
    // The time the earliest timer falls due; max() when there is none.
    Clock::time_point next_timer_due() const;

private:
    explicit PlugFrame(std::shared_ptr<Vst3Requests> requests) : requests_(std::move(requests)) {}
    ~PlugFrame();

    struct Watch {
        Ref<vst3::IEventHandler> handler;
        int fd;
    };
    struct Timer {
        Ref<vst3::ITimerHandler> handler;
        Clock::duration interval;
        Clock::time_point due;
    };

    RefCount refs_;
    const std::shared_ptr<Vst3Requests> requests_;
    // Registrations come from the plugin's editor on the main thread; the lock only guards
    // against a plugin that registers from another thread. Plugin code is never called under it.
    mutable std::mutex run_loop_mutex_;
    std::vector<Watch> watches_;
    std::vector<Timer> timers_;
};

}  // namespace orvella
