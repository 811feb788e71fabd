/*
 * Writes helper diagnostics to standard error as one line each, and ends the process after a fatal
 * one. It writes straight to the descriptor, without stdio buffering.
 */
#include "helper/diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

namespace orvella::helper {

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Each write asks for at most INT_MAX bytes; the loop writes the rest.
        const std::size_t chunk = std::min<std::size_t>(bytes.size(), INT_MAX);
        const ssize_t n = ::write(fd, bytes.data(), chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void diagnostic(std::string_view text) {
    std::string line;
    line.reserve(program_name.size() + 2 + text.size() + 1);
    // The line is built in one string so it goes out in as few writes as possible, normally one.
    line.append(program_name).append(": ").append(text).push_back('\n');
    write_all(STDERR_FILENO, line);
}

void fatal(std::string_view text) {
    diagnostic(text);
    // _exit skips atexit handlers, static destructors and stdio flushing; the message already went
    // to the descriptor directly.
    _exit(fatal_exit_status);
}

}  // namespace orvella::helper
