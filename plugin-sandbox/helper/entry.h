#pragma once

namespace orvella::helper {

// The helper's command line: chooses the mode from the first argument and runs it.
// Returns the exit status (serve mode does not return).
int helper_main(int argc, char** argv);

}  // namespace orvella::helper
