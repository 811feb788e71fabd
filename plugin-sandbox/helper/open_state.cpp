/*
 * Loads the request's decoded saved state into the unit when decoding succeeds; the result of
 * load_state is discarded.
 */
#include "helper/open_state.h"

#include "helper/saved_state.h"

#include "orvella/plugin_host/file_unit.h"

namespace orvella::helper {

void restore_state_at_open(FileUnit& unit, const nlohmann::json& request) {
    if (auto bytes = decode_saved_state(request)) unit.load_state(*bytes);
}

}  // namespace orvella::helper
