#pragma once

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

#include "orvella/clap_host/outcome.h"
#include "orvella/plugin_host/catalog.h"

namespace orvella::helper {

// The probe's result line as a value: {"ok": true, "plugins": [...]} with each plugin's
// "format", "isInstrument", "name", "path", "pluginId" and "vendor", or {"error": message,
// "ok": false}.
nlohmann::json probe_result(const Outcome<std::vector<FoundPlugin>>& found);

// Probe mode: describes the bundle at the path and writes the result as one JSON line on
// standard output, then ends the process with status 0, also when the description failed (the
// line says so). While the plugins load, standard output points at standard error, so that
// whatever they print cannot spoil the line.
[[noreturn]] void run_probe(std::string_view bundle_path);

}  // namespace orvella::helper
