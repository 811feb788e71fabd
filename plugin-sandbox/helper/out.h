#pragma once

#include <nlohmann/json.hpp>

namespace orvella::helper {

// Writer of protocol lines. Owns the protocol descriptor; only the main thread writes, so
// lines never interleave and no lock is needed.
class Out {
public:
    explicit Out(int fd) : fd_(fd) {}
    ~Out() { close(); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    // Writes the value as one compact line. A failed write abandons the rest of the line
    // silently: the host may have gone away, and nothing can be reported to it anyway.
    void send(const nlohmann::json& value);

    void close();
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace orvella::helper
