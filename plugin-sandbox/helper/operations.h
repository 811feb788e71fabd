#pragma once

#include "helper/answer.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace orvella::platform {
class Application;
}

namespace orvella::helper {

struct Helper;
struct Instance;

// Everything an operation works with. Runs on the main thread.
struct OperationContext {
    Helper& helper;
    platform::Application& app;
    const nlohmann::json& request;
    std::uint64_t instance_number;  // the request's "instance" (0 when it has none)
    Instance* instance;             // the addressed instance; null for ping, open and close
};

using Operation = Answer (*)(OperationContext& context);

// Operations that need no existing instance.
Answer op_ping(OperationContext& context);
Answer op_open(OperationContext& context);
Answer op_close(OperationContext& context);

// Operations on an existing instance: parameters and saved state.
Answer op_params(OperationContext& context);
Answer op_set_param(OperationContext& context);
Answer op_load_state(OperationContext& context);
Answer op_save_state(OperationContext& context);

// Operations on an existing instance: editor windows.
Answer op_editor_open(OperationContext& context);
Answer op_editor_close(OperationContext& context);
Answer op_editor_front(OperationContext& context);

}  // namespace orvella::helper
