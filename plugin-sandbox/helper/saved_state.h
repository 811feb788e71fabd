#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace orvella::helper {

// The bytes of a request's "state": none when it is missing, not a string, or not canonical
// standard Base64.
std::optional<std::vector<unsigned char>> decode_saved_state(const nlohmann::json& request);

}  // namespace orvella::helper
