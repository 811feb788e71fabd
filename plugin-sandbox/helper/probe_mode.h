#pragma once

#include <string_view>

namespace orvella::helper {

// Probe mode: describes the bundle at the path as one JSON line on standard output.
// Returns the exit status: 0, also when the description fails (the line says so).
int run_probe(std::string_view bundle_path);

}  // namespace orvella::helper
