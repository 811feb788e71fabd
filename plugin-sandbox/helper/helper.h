#pragma once

#include "helper/instance.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <unordered_map>

namespace orvella::platform {
class Application;
}

namespace orvella::helper {

// The dispatcher's state: the open instances and the number the next successful "open" hands
// out. Numbers start at 1 and are never reused. Main thread only.
struct Helper {
    std::unordered_map<std::uint64_t, Instance> instances;
    std::uint64_t next_id = 1;

    // Answers one request: exactly one reply object, success or error. Never throws.
    nlohmann::json handle(platform::Application& app, const nlohmann::json& request);
};

}  // namespace orvella::helper
