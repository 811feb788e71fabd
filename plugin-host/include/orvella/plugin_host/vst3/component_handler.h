#pragma once

#include <memory>

#include "orvella/plugin_host/vst3/gui_edits.h"
#include "orvella/plugin_host/vst3/host_object.h"
#include "orvella/plugin_host/vst3/requests.h"
#include "orvella/vst3/controller.h"

namespace orvella {

// What the edit controller calls when its parameters are edited or it needs a restart. May be
// called on any thread: it only writes atomics (the unit's GuiEdits and Vst3Requests).
class ComponentHandler final : public HostObject<ComponentHandler, vst3::IComponentHandler> {
public:
    static Ref<ComponentHandler> create(std::shared_ptr<GuiEdits> edits, std::shared_ptr<Vst3Requests> requests) {
        return Ref<ComponentHandler>::adopt(new ComponentHandler(std::move(edits), std::move(requests)));
    }

    vst3::tresult beginEdit(vst3::ParamID) override { return vst3::kResultOk; }
    // A finite value of a known id, clamped to 0..1, waits for the next process call; any
    // finite value marks the saved state outdated. A value that is not finite is refused.
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue value_normalized) override;
    vst3::tresult endEdit(vst3::ParamID) override { return vst3::kResultOk; }
    // Latency changed, reload or buses changed (restart), parameter values changed (dirty);
    // other flags are ignored.
    vst3::tresult restartComponent(vst3::int32 flags) override;

private:
    friend class HostObject<ComponentHandler, vst3::IComponentHandler>;
    ComponentHandler(std::shared_ptr<GuiEdits> edits, std::shared_ptr<Vst3Requests> requests)
        : edits_(std::move(edits)), requests_(std::move(requests)) {}
    ~ComponentHandler() = default;

    const std::shared_ptr<GuiEdits> edits_;
    const std::shared_ptr<Vst3Requests> requests_;
};

}  // namespace orvella
