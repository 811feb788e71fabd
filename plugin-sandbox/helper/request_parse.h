#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::helper {

// Arrays and objects may nest at most this deep in a request. Reading, copying and writing a
// value recurse once per level, so a deeper request could exhaust the stack.
inline constexpr std::size_t max_request_depth = 256;

struct ParsedRequest {
    std::optional<nlohmann::json> value;  // set when the text is one JSON value
    std::string error;                    // the reader's description otherwise
};

// Reads the text as exactly one JSON value, followed by nothing but JSON white space.
ParsedRequest parse_request(std::string_view text);

}  // namespace orvella::helper
