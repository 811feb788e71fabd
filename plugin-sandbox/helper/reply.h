#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

namespace orvella::helper {

// A success reply: the operation's body with "ok": true and "re": a copy of the request's id.
nlohmann::json reply_ok(const nlohmann::json& id, nlohmann::json body);

// An error reply: exactly "error", "ok": false and "re".
nlohmann::json reply_err(const nlohmann::json& id, std::string_view message);

// Events carry "event" and "instance" and never "ok" or "re".
nlohmann::json rebuild_event(std::uint64_t instance, std::uint32_t latency);
nlohmann::json dirty_event(std::uint64_t instance);
nlohmann::json editor_closed_event(std::uint64_t instance);

}  // namespace orvella::helper
