#pragma once

// Requests to a real helper as the state tests make them: a reply or a thrown failure (a helper
// that died or hung ends the test at once), and "open" answering the new instance's number.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "helper_process.h"

namespace orvella::test {

inline nlohmann::json ask(HelperProcess& helper, nlohmann::json request,
                          std::chrono::milliseconds timeout = helper_timeout) {
    const std::string op = request.value("op", "");
    auto reply = helper.request(std::move(request), timeout);
    if (!reply) throw std::runtime_error("the helper did not answer " + op);
    return *reply;
}

// Opens a plugin (format from the path) with any further members; 0 when the open failed.
inline std::uint64_t open_plugin(HelperProcess& helper, const std::string& path, const std::string& id,
                                 const nlohmann::json& extra = nlohmann::json::object(),
                                 std::chrono::milliseconds timeout = helper_timeout) {
    const std::string format = path.ends_with(".vst3") ? "vst3" : "clap";
    nlohmann::json request = {{"op", "open"}, {"format", format}, {"path", path}, {"pluginId", id}};
    request.update(extra);
    const nlohmann::json reply = ask(helper, request, timeout);
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    return reply.value("instance", std::uint64_t(0));
}

}  // namespace orvella::test
