#include "helper/reader.h"

#include "helper/diagnostics.h"
#include "helper/line_splitter.h"
#include "helper/request_parse.h"
#include "orvella/text.h"

#include <cerrno>
#include <string>
#include <vector>

namespace orvella::helper {

namespace {

// Handles one line; false ends the reader.
bool take_line(RequestSender& sender, std::string_view line) {
    if (!text::is_valid_utf8(line)) return false;
    const std::string_view text = text::trim_white_space(line);
    if (text.empty()) return true;
    ParsedRequest parsed = parse_request(text);
    if (!parsed.value) {
        // The parser quotes what it last read, which can end inside a multi-byte character.
        diagnostic("unreadable request: " + text::decode_lossy(parsed.error));
        return true;
    }
    return sender.send(std::move(*parsed.value));
}

}  // namespace

void serve(RequestSender sender, int input_fd) {
    LineSplitter lines;
    std::vector<char> buffer(64 * 1024);
    auto on_line = [&](std::string_view line) { return take_line(sender, line); };
    for (;;) {
        const ssize_t n = ::read(input_fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;  // a read error, or standard input closed (EBADF), ends the input
        if (n == 0) break;
        if (!lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), on_line)) return;
    }
    if (auto last = lines.finish()) take_line(sender, *last);
}

}  // namespace orvella::helper
