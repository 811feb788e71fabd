/*
 * Runs the request reader. serve_lines_up_to reads the descriptor in 64 KiB chunks, a LineSplitter
 * cuts them into lines no longer than the limit, and take_line checks, parses and forwards each
 * line through the RequestSender. A false from take_line or from the splitter stops reading.
 */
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
    if (!text::is_valid_utf8(line)) {
        diagnostic("a request line is not valid UTF-8; no further requests are read and the helper shuts down");
        return false;
    }
    const std::string_view text = text::trim_white_space(line);
    // A blank or white-space-only line is not a request and gets no diagnostic.
    if (text.empty()) return true;
    ParsedRequest parsed = parse_request(text);
    if (!parsed.value) {
        // The parser quotes what it last read, which can end inside a multi-byte character.
        diagnostic("unreadable request: " + text::decode_lossy(parsed.error));
        return true;
    }
    // send returns false once the main thread's side is gone, which ends the reader.
    return sender.send(std::move(*parsed.value));
}

}  // namespace

void serve(RequestSender sender, int input_fd) { serve_lines_up_to(kMaxRequestLineBytes, std::move(sender), input_fd); }

void serve_lines_up_to(std::size_t max_line, RequestSender sender, int input_fd) {
    LineSplitter lines(max_line);
    std::vector<char> buffer(64 * 1024);
    auto on_line = [&](std::string_view line) { return take_line(sender, line); };
    auto on_too_long = [&] {
        diagnostic("request line too long: it passed " + std::to_string(max_line) +
                   " bytes and is skipped up to its end without a reply");
    };
    for (;;) {
        const ssize_t n = ::read(input_fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;  // a read error, or standard input closed (EBADF), ends the input
        // End of input: leave the loop so that a last line without a line feed is still handled.
        if (n == 0) break;
        if (!lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), on_line, on_too_long)) return;
    }
    // Its result is ignored because the input has ended anyway.
    if (auto last = lines.finish()) take_line(sender, *last);
}

}  // namespace orvella::helper
