#pragma once

#include "helper/request_queue.h"
#include "orvella/plugin_host/vst3/state_blob.h"

#include <cstddef>
#include <cstdint>

#include <unistd.h>

namespace orvella::helper {

// The largest state the helper saves: a VST3 container of two parts of at most 2^32 - 1 bytes
// each (a CLAP state is the plugin's own bytes and has no bound of its own).
inline constexpr std::uint64_t kLargestSavedStateBytes = vst3_state::kHeaderBytes + 2 * vst3_state::kMaxPartBytes;

// The longest request line the reader takes, in bytes before its line feed: a "load-state" with
// the largest saved state as Base64 (11,453,246,136 characters) and over 1 GiB to spare for
// the request's other members. A longer line is skipped rather than held.
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t(12) << 30;  // 12 GiB
static_assert(kMaxRequestLineBytes > (kLargestSavedStateBytes + 2) / 3 * 4 + (std::uint64_t(1) << 30),
              "a request line must have room for the largest saved state as Base64");

// Body of the reader thread: reads request lines from the descriptor (standard input in the
// helper) and sends each one that is a JSON value to the main thread. Blank lines are skipped;
// a line that is not JSON gets a diagnostic on standard error and nothing else; a line longer
// than kMaxRequestLineBytes gets a diagnostic and is skipped without being held. Returns, and
// drops the sender, at the end of the input, at a read error, at a line that is not UTF-8
// (with a diagnostic that says so), or when the main thread's side is gone.
void serve(RequestSender sender, int input_fd = STDIN_FILENO);

// The same with another limit on the length of a line.
void serve_lines_up_to(std::size_t max_line, RequestSender sender, int input_fd);

}  // namespace orvella::helper
