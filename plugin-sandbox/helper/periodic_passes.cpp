#include "helper/periodic_passes.h"

#include "helper/helper.h"

namespace orvella::helper {

// Instances carry no plugin unit or editor window yet, so the passes have nothing to do.

void take_host_requests(platform::Application&, std::uint64_t, Instance&, std::vector<nlohmann::json>&) {}

void refresh_editor_window(platform::Application&, std::uint64_t, Instance&, std::vector<nlohmann::json>&) {}

void raise_editor_windows(platform::Application&, Helper&, pid_t) {}

}  // namespace orvella::helper
