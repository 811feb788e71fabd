#pragma once

#include <memory>

#include "orvella/plugin_host/vst3/editor_run_loop.h"
#include "orvella/plugin_host/vst3/host_object.h"
#include "orvella/plugin_host/vst3/requests.h"
#include "orvella/vst3/view.h"

namespace orvella {

// The frame around a plugin's editor view. resizeView may come on any thread and only records
// the wanted size for the main loop (then lets the view know its new size at once). On Linux
// the frame also answers for the editor's run loop: its registrations go to a run loop that
// outlives the frame (the process's own, see EditorRunLoop), which the main loop turns, marked
// with the module of the frame's unit.
class PlugFrame final : public vst3::IPlugFrame, public vst3::IRunLoop {
public:
    static Ref<PlugFrame> create(std::shared_ptr<Vst3Requests> requests,
                                 EditorRunLoop& run_loop = EditorRunLoop::shared(),
                                 EditorRunLoop::Owner module = EditorRunLoop::kNoOwner) {
        return Ref<PlugFrame>::adopt(new PlugFrame(std::move(requests), run_loop, module));
    }

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override { return refs_.add(); }
    vst3::uint32 release() override;

    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* new_size) override;

    vst3::tresult registerEventHandler(vst3::IEventHandler* handler, vst3::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler, vst3::TimerInterval milliseconds) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    EditorRunLoop& run_loop() const { return run_loop_; }
    // The module whose registrations come through this frame.
    EditorRunLoop::Owner module() const { return module_; }

private:
    PlugFrame(std::shared_ptr<Vst3Requests> requests, EditorRunLoop& run_loop, EditorRunLoop::Owner module)
        : requests_(std::move(requests)), run_loop_(run_loop), module_(module) {}
    ~PlugFrame();

    RefCount refs_;
    const std::shared_ptr<Vst3Requests> requests_;
    EditorRunLoop& run_loop_;
    const EditorRunLoop::Owner module_;
};

}  // namespace orvella
