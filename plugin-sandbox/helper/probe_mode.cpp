#include "helper/probe_mode.h"

#include "helper/diagnostics.h"
#include "helper/json_line.h"

#include "orvella/platform/autorelease_scope.h"

#include <unistd.h>

namespace orvella::helper {

int run_probe(std::string_view) {
    nlohmann::json line;
    {
        platform::AutoreleaseScope pool;
        // Describing bundles comes with plugin hosting; until then every probe fails.
        line = {{"error", "bundle probing is not built into this helper"}, {"ok", false}};
    }
    write_all(STDOUT_FILENO, to_json_line(line));
    return 0;
}

}  // namespace orvella::helper
