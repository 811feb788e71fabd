#include "helper/request_members.h"

namespace orvella::helper {

namespace {

const nlohmann::json* member(const nlohmann::json& request, std::string_view key) {
    if (!request.is_object()) return nullptr;
    auto it = request.find(key);
    return it == request.end() ? nullptr : &*it;
}

}  // namespace

RequestHeader read_request_header(const nlohmann::json& request) {
    RequestHeader header{nullptr, {}, 0};
    if (const auto* id = member(request, "id")) header.id = *id;
    if (auto op = string_member(request, "op")) header.op = *op;
    // The reader stores a number written without fraction, exponent or minus sign as an
    // unsigned integer; "1.0", "1e0", "-1" and numbers past 2^64 - 1 come out as other kinds.
    if (const auto* instance = member(request, "instance"); instance && instance->is_number_unsigned())
        header.instance = instance->get<std::uint64_t>();
    return header;
}

std::optional<std::string_view> string_member(const nlohmann::json& request, std::string_view key) {
    const auto* value = member(request, key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string_view(value->get_ref<const std::string&>());
}

std::optional<double> number_member(const nlohmann::json& request, std::string_view key) {
    const auto* value = member(request, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

}  // namespace orvella::helper
