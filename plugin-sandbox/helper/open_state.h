#pragma once

#include <nlohmann/json.hpp>

namespace orvella {
class FileUnit;
}

namespace orvella::helper {

// Restores the saved state that an "open" request carries (its "state", Base64) into the freshly
// opened unit. The outcome is ignored, a text that is not Base64 included: a state that does not
// restore leaves the plugin's own initial state.
void restore_state_at_open(FileUnit& unit, const nlohmann::json& request);

}  // namespace orvella::helper
