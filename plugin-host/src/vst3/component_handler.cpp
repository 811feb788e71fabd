/*
 * Turns a plugin controller's edit and restart notifications into shared request flags and
 * recorded parameter values.
 */
#include "orvella/plugin_host/vst3/component_handler.h"

#include <algorithm>
#include <cmath>

namespace orvella {

using namespace vst3;

tresult ComponentHandler::performEdit(ParamID id, ParamValue value_normalized) {
    // Non-finite values are rejected. Finite ones are clamped to 0..1, and dirty is raised even
    // when mark does not know the id.
    if (!std::isfinite(value_normalized)) return kInvalidArgument;
    edits_->mark(id, std::clamp(value_normalized, 0.0, 1.0));
    Vst3Requests::set(requests_->dirty);
    return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
    if (flags & kLatencyChanged) Vst3Requests::set(requests_->latency_changed);
    if (flags & (kReloadComponent | kIoChanged)) Vst3Requests::set(requests_->restart);
    if (flags & kParamValuesChanged) Vst3Requests::set(requests_->dirty);
    return kResultOk;
}

}  // namespace orvella
