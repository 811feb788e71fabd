/*
 * Builds the JSON objects the helper writes back: replies that echo a request's id under "re"
 * beside an "ok" flag, and events named under "event" that carry an instance number.
 */
#include "helper/reply.h"

namespace orvella::helper {

nlohmann::json reply_ok(const nlohmann::json& id, nlohmann::json body) {
    // A body that is null, an array or any scalar is replaced by an empty object, so the two flags
    // can be set.
    if (!body.is_object()) body = nlohmann::json::object();
    body["ok"] = true;
    body["re"] = id;
    return body;
}

nlohmann::json reply_err(const nlohmann::json& id, std::string_view message) {
    return nlohmann::json{{"error", message}, {"ok", false}, {"re", id}};
}

nlohmann::json rebuild_event(std::uint64_t instance, std::uint32_t latency) {
    return nlohmann::json{{"event", "rebuild"}, {"instance", instance}, {"latency", latency}};
}

nlohmann::json dirty_event(std::uint64_t instance) {
    return nlohmann::json{{"event", "dirty"}, {"instance", instance}};
}

nlohmann::json editor_closed_event(std::uint64_t instance) {
    return nlohmann::json{{"event", "editor-closed"}, {"instance", instance}};
}

}  // namespace orvella::helper
