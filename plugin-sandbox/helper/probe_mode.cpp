#include "helper/probe_mode.h"

#include "helper/diagnostics.h"
#include "helper/json_line.h"
#include "helper/serve.h"

#include "orvella/platform/autorelease_scope.h"
#include "orvella/platform/os_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

namespace orvella::helper {

nlohmann::json probe_result(const Outcome<std::vector<FoundPlugin>>& found) {
    if (!found) return {{"error", found.error()}, {"ok", false}};
    nlohmann::json plugins = nlohmann::json::array();
    for (const FoundPlugin& plugin : found.value()) {
        plugins.push_back({{"format", plugin.format},
                           {"isInstrument", plugin.is_instrument},
                           {"name", plugin.name},
                           {"path", plugin.path},
                           {"pluginId", plugin.plugin_id},
                           {"vendor", plugin.vendor}});
    }
    return {{"ok", true}, {"plugins", std::move(plugins)}};
}

void run_probe(std::string_view bundle_path) {
    // Plugin code runs while the bundle is described; the line goes out on a private copy of
    // standard output so that nothing the plugins print can land in it.
    const int result_fd = take_protocol_descriptor();
    if (result_fd < 0) fatal("cannot keep a private copy of standard output: " + platform::os_error_text(errno));

    nlohmann::json line;
    {
        platform::AutoreleaseScope pool;
        line = probe_result(describe_bundle(bundle_path));
    }
    write_all(result_fd, to_json_line(line));
    ::close(result_fd);

    // CLAP libraries stay loaded to the end and their static destructors may not survive
    // running at exit, so leave without running them, once buffered text is out.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace orvella::helper
