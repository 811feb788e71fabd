/*
 * Reads a request's "state" string member and returns whatever the Base64 decoder makes of it; a
 * missing or non-string member gives none.
 */
#include "helper/saved_state.h"

#include "helper/base64.h"
#include "helper/request_members.h"

namespace orvella::helper {

std::optional<std::vector<unsigned char>> decode_saved_state(const nlohmann::json& request) {
    const auto text = string_member(request, "state");
    if (!text) return std::nullopt;
    return base64_decode(*text);
}

}  // namespace orvella::helper
