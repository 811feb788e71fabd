#pragma once

#include "helper/request_queue.h"

#include <unistd.h>

namespace orvella::helper {

// Body of the reader thread: reads request lines from the descriptor (standard input in the
// helper) and sends each one that is a JSON value to the main thread. Blank lines are skipped;
// a line that is not JSON gets a diagnostic on standard error and nothing else. Returns, and
// drops the sender, at the end of the input, at a read error, at a line that is not UTF-8, or
// when the main thread's side is gone.
void serve(RequestSender sender, int input_fd = STDIN_FILENO);

}  // namespace orvella::helper
