#include "helper/open_state.h"

namespace orvella::helper {

// Saved state moves with the parameter and state requests; this build has none yet, so a state
// given with "open" is left unrestored, which is what a failed restore does too.
void restore_state_at_open(FileUnit&, std::string_view) {}

}  // namespace orvella::helper
