#include "helper/helper.h"
#include "helper/operations.h"
#include "helper/request_members.h"

#include "orvella/platform/autorelease_scope.h"

namespace orvella::helper {

Answer op_open(OperationContext& context) {
    const nlohmann::json& request = context.request;
    const auto format = string_member(request, "format");
    if (!format) return Answer::failure("open needs a format");
    const auto path = string_member(request, "path");
    if (!path) return Answer::failure("open needs a path");
    const auto plugin_id = string_member(request, "pluginId");
    if (!plugin_id) return Answer::failure("open needs a pluginId");
    // Attaching the channel, opening the unit, restoring its state and starting the render
    // thread come with plugin hosting; until then no plugin can be opened.
    return Answer::failure("plugin hosting is not built into this helper");
}

Answer op_close(OperationContext& context) {
    auto node = context.helper.instances.extract(context.instance_number);
    if (!node.empty()) {
        platform::AutoreleaseScope pool;
        node = {};  // drops the instance inside the pool
    }
    return Answer::success();
}

}  // namespace orvella::helper
