#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvella/clap_host/describe.h"
#include "orvella/clap_host/outcome.h"

namespace orvella {

class Vst3Unit;

// Parameters and saved state of an opened VST3 plugin: values through its edit controller (and
// on to the processor through the unit's GuiEdits), state as the "OVV3" container of the
// component's and the controller's bytes. Main thread.
namespace vst3_params {

// The controller's visible parameters (neither read-only nor hidden) in index order, with
// normalized ranges; empty without a controller. A count beyond count_limits::kMaxParameters is
// refused with its message.
Outcome<std::vector<ParamInfo>> params(Vst3Unit& unit);
// The controller's normalized value; none without a controller.
std::optional<double> param_value(Vst3Unit& unit, std::uint32_t id);
// Tells the controller the value clamped to 0..1 and marks it for the processor's next call;
// true when it did. Only an id that params lists is set: a read-only, hidden or unknown id,
// like a value that is not finite, is refused and the controller is not told.
bool set_param(Vst3Unit& unit, std::uint32_t id, double value);
std::optional<std::string> load_state(Vst3Unit& unit, std::span<const unsigned char> blob);
Outcome<std::vector<unsigned char>> save_state(Vst3Unit& unit);

}  // namespace vst3_params
}  // namespace orvella
