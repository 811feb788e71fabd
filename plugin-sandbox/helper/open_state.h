#pragma once

#include <string_view>

namespace orvella {
class FileUnit;
}

namespace orvella::helper {

// Restores a saved state (Base64 text) given with "open" into the freshly opened unit. Its
// outcome is ignored: a state that does not restore leaves the plugin's own initial state.
void restore_state_at_open(FileUnit& unit, std::string_view base64_state);

}  // namespace orvella::helper
