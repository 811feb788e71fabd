#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace orvella::helper {

// The value as one compact JSON text: no white space between tokens, the members of every
// object in ascending bytewise key order, numbers that are not finite as null, and any byte
// sequence that is not UTF-8 inside a string replaced rather than refused.
std::string to_json_text(const nlohmann::json& value);

// The same text followed by one line feed: what goes out as a protocol line.
std::string to_json_line(const nlohmann::json& value);

}  // namespace orvella::helper
