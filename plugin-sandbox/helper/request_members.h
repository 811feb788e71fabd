#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::helper {

// The members every request may carry. Lookups never fail: a member that is absent or of
// another type takes its default, and a request that is not an object has only defaults.
struct RequestHeader {
    nlohmann::json id;         // "id", any value; null when absent
    std::string op;            // "op" when a string; empty otherwise
    std::uint64_t instance;    // "instance" when a non-negative integer; 0 otherwise
};

RequestHeader read_request_header(const nlohmann::json& request);

// Typed lookups for the operations' own members; none when absent or of another type.
std::optional<std::string_view> string_member(const nlohmann::json& request, std::string_view key);
std::optional<double> number_member(const nlohmann::json& request, std::string_view key);

}  // namespace orvella::helper
