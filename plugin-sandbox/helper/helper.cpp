/*
 * Answers one JSON request: reads its header, then finds the operation by name. Instance-free
 * operations (ping, open, close) are looked up first and get no instance. Any other request must
 * name an instance in helper.instances before its operation is searched. Each Answer becomes one
 * reply_ok or reply_err keyed by the request id, and an exception from an operation becomes an
 * error reply.
 */
#include "helper/helper.h"

#include "helper/operations.h"
#include "helper/reply.h"
#include "helper/request_members.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace orvella::helper {

namespace {

using Entry = std::pair<std::string_view, Operation>;

// Looked up first; they do not need an existing instance.
constexpr std::array<Entry, 3> instance_free_operations{{
    {"ping", op_ping},
    {"open", op_open},
    {"close", op_close},
}};

// Chosen by name only once the request's instance was found.
constexpr std::array<Entry, 7> instance_operations{{
    {"params", op_params},
    {"set-param", op_set_param},
    {"load-state", op_load_state},
    {"save-state", op_save_state},
    {"editor-open", op_editor_open},
    {"editor-close", op_editor_close},
    {"editor-front", op_editor_front},
}};

// A linear search over a handful of names; nullptr means not found.
template <std::size_t N>
Operation find_operation(const std::array<Entry, N>& table, std::string_view op) {
    for (const auto& [name, operation] : table)
        if (name == op) return operation;
    return nullptr;
}

Answer dispatch(Helper& helper, platform::Application& app, const nlohmann::json& request,
                const RequestHeader& header) {
    if (Operation operation = find_operation(instance_free_operations, header.op)) {
        // These operations get a null instance pointer, even if the request names an instance.
        OperationContext context{helper, app, request, header.instance, nullptr};
        return operation(context);
    }
    // The instance is looked up before the operation name, so an unknown request on a missing
    // instance reports the missing instance.
    auto it = helper.instances.find(header.instance);
    if (it == helper.instances.end())
        return Answer::failure("no instance " + std::to_string(header.instance) + " in this helper");
    Operation operation = find_operation(instance_operations, header.op);
    if (!operation) return Answer::failure("unknown request " + header.op);
    // The pointer refers to the map element itself; unordered_map keeps element references valid
    // across rehashing, though not across erasing that element.
    OperationContext context{helper, app, request, header.instance, &it->second};
    return operation(context);
}

}  // namespace

nlohmann::json Helper::handle(platform::Application& app, const nlohmann::json& request) {
    // The header is read before the try, so the catch can still reply with its id.
    const RequestHeader header = read_request_header(request);
    try {
        Answer answer = dispatch(*this, app, request, header);
        if (!answer.ok()) return reply_err(header.id, answer.message());
        // Moves the body out of the answer instead of copying it.
        return reply_ok(header.id, std::move(answer).take_body());
    } catch (const std::exception& e) {
        // A failure that escaped an operation still gets its one reply, and the helper stays up.
        return reply_err(header.id, std::string("the request failed: ") + e.what());
    }
}

}  // namespace orvella::helper
