/*
 * Builds the pieces the editor tests share: the fixture bundle's path, an "open" request for one
 * of its plugins, and helper options that set DISPLAY to a given display or list it for unsetting
 * when there is none.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "helper_process.h"
#include "xvfb_server.h"

namespace orvella::test {

inline const std::string& fixture_plugins() {
    // Built on the first call only; every later call returns a reference to the same static
    // string.
    static const std::string path = std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/fixture-plugins.clap";
    return path;
}

inline nlohmann::json open_request(const std::string& path, const std::string& id, const std::string& format = "clap") {
    return {{"op", "open"}, {"format", format}, {"path", path}, {"pluginId", id}};
}

// A helper showing its windows on the display (none: no display at all).
inline HelperOptions helper_on(const std::optional<std::string>& display) {
    HelperOptions options{{"serve"}, {}, {}, {}};
    if (display)
        options.set_env.push_back({"DISPLAY", *display});
    else
        options.unset_env.push_back("DISPLAY");
    return options;
}

}  // namespace orvella::test
