#include "orvella/plugin_host/vst3/params_state.h"

#include <algorithm>
#include <cmath>

#include "orvella/clap_host/count_limits.h"
#include "orvella/plugin_host/vst3/memory_stream.h"
#include "orvella/plugin_host/vst3/state_blob.h"
#include "orvella/plugin_host/vst3/text.h"
#include "orvella/plugin_host/vst3/vst3_unit.h"

namespace orvella::vst3_params {

using namespace vst3;

namespace {

constexpr int32 kLabelledStepsMax = 23;  // 2 to 24 values get one label each

ParamInfo describe_param(IEditController& controller, const ParameterInfo& info) {
    const std::string units = read_tchars(info.units);
    const int32 steps = std::max<int32>(info.step_count, 0);
    ParamInfo p;
    p.key = std::to_string(info.id);
    p.name = read_tchars(info.title);
    if (steps >= 1 && steps <= kLabelledStepsMax) {
        for (int32 k = 0; k <= steps; ++k) {
            auto label = value_text(controller, info.id, units, double(k) / double(steps));
            if (!label) {
                p.value_labels.clear();
                break;
            }
            p.value_labels.push_back(std::move(*label));
        }
    }
    p.default_text = value_text(controller, info.id, units, info.default_normalized_value);
    p.min_text = value_text(controller, info.id, units, 0.0);
    p.max_text = value_text(controller, info.id, units, 1.0);
    p.min = 0.0;
    p.max = 1.0;
    p.default_value = info.default_normalized_value;
    p.stepped = steps > 0;
    return p;
}

// Hands values set or edited since the processor's last call over to the plugin.
void flush_pending_edits(Vst3Unit& unit) {
    auto hold = unit.cell()->hold();
    if (Vst3Processor* processor = hold.content()) processor->flush();
}

}  // namespace

Outcome<std::vector<ParamInfo>> params(Vst3Unit& unit) {
    std::vector<ParamInfo> list;
    IEditController* controller = unit.controller();
    if (!controller) return list;
    const int32 count = controller->getParameterCount();
    if (count > 0 && std::uint64_t(count) > count_limits::kMaxParameters) {
        return Failure{count_limits::too_many_parameters(std::uint64_t(count))};
    }
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info{};
        if (controller->getParameterInfo(index, info) != kResultOk) continue;
        if (info.flags & (kParamIsReadOnly | kParamIsHidden)) continue;
        list.push_back(describe_param(*controller, info));
    }
    return list;
}

std::optional<double> param_value(Vst3Unit& unit, std::uint32_t id) {
    IEditController* controller = unit.controller();
    if (!controller) return std::nullopt;
    return controller->getParamNormalized(id);
}

bool set_param(Vst3Unit& unit, std::uint32_t id, double value) {
    // Neither the controller nor the processor hears of a value the host may not set.
    if (!std::isfinite(value) || !unit.settable().contains(id)) return false;
    const double v = std::clamp(value, 0.0, 1.0);
    if (IEditController* controller = unit.controller()) controller->setParamNormalized(id, v);
    // The processor takes it from here at its next call, on whichever thread runs it.
    return unit.gui_edits() && unit.gui_edits()->mark(id, v);
}

std::optional<std::string> load_state(Vst3Unit& unit, std::span<const unsigned char> blob) {
    const auto parts = vst3_state::read(blob);
    if (!parts) return vst3_state::kNotAState;
    IComponent* component = unit.component();
    if (!component) return "the plugin is closed";

    // The cell stays held until the component and the controller have the state: many plugins
    // are not safe with their state code running beside their process call, and the render
    // thread skips the blocks that meet the held cell instead (an instrument keeps their events
    // for the next one).
    auto hold = unit.cell()->hold();
    // Values set before the state came in go to the processor first, so that they cannot
    // overwrite the restored state at its next call.
    if (Vst3Processor* processor = hold.content()) processor->flush();
    auto stream = MemoryStream::create({parts->component.begin(), parts->component.end()});
    if (component->setState(stream.get()) != kResultOk) return "the plugin refused its saved state";
    if (IEditController* controller = unit.controller()) {
        stream->rewind();
        controller->setComponentState(stream.get());
        if (unit.separate_controller() && !parts->controller.empty()) {
            auto own = MemoryStream::create({parts->controller.begin(), parts->controller.end()});
            controller->setState(own.get());
        }
    }
    return std::nullopt;
}

Outcome<std::vector<unsigned char>> save_state(Vst3Unit& unit) {
    IComponent* component = unit.component();
    if (!component) return Failure{"the plugin is closed"};
    // Values set or edited since the last block belong in the state.
    flush_pending_edits(unit);
    auto stream = MemoryStream::create();
    if (component->getState(stream.get()) != kResultOk) return Failure{"the plugin would not save its state"};
    std::vector<unsigned char> controller_bytes;
    if (unit.separate_controller()) {
        auto own = MemoryStream::create();
        if (unit.controller()->getState(own.get()) == kResultOk) controller_bytes = own->take_data();
    }
    return vst3_state::write(stream->data(), controller_bytes);
}

}  // namespace orvella::vst3_params
