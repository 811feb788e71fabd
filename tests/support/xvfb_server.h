#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace orvella::test {

// A private virtual X display for tests that need a real window system. Started on a free
// display number chosen by the server itself; stopped (by its process id) at destruction.
class XvfbServer {
public:
    // A running server, or none when Xvfb is not installed or did not come up.
    static std::optional<XvfbServer> start();

    XvfbServer(XvfbServer&& other) noexcept;
    XvfbServer& operator=(XvfbServer&&) = delete;
    ~XvfbServer();

    // The value for DISPLAY, such as ":99".
    const std::string& display() const { return display_; }

private:
    XvfbServer(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace orvella::test
