#pragma once

namespace orvella::helper {

// Serve mode: prepares the process, answers requests from standard input on the main thread
// until that input ends, then closes every instance and ends the process with status 0.
[[noreturn]] void run_serve();

// Keeps a private duplicate of standard output for protocol lines and points standard output
// at standard error, so that nothing else the process prints can land inside the protocol.
// The duplicate is close-on-exec (a plugin's child process must not hold the host's pipe open)
// and never 0, 1 or 2. Returns it, or -1 when standard output could not be duplicated.
int take_protocol_descriptor();

}  // namespace orvella::helper
