#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace orvella::helper {

// What an operation gives back: a reply body on success, or the message of its failure.
class Answer {
public:
    static Answer success(nlohmann::json body = nlohmann::json::object()) { return Answer(std::move(body), {}, true); }
    static Answer failure(std::string message) { return Answer(nullptr, std::move(message), false); }

    bool ok() const { return ok_; }
    const nlohmann::json& body() const& { return body_; }
    nlohmann::json&& take_body() && { return std::move(body_); }
    const std::string& message() const { return message_; }

private:
    Answer(nlohmann::json body, std::string message, bool ok)
        : body_(std::move(body)), message_(std::move(message)), ok_(ok) {}

    nlohmann::json body_;
    std::string message_;
    bool ok_;
};

}  // namespace orvella::helper
