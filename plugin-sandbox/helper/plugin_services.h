#pragma once

namespace orvella::helper {

struct Helper;

// Runs what plugins asked their host to run on the main thread: one turn of the VST3 editors'
// run loop, the CLAP timers that are due and the handlers of watched file descriptors that are
// ready. Editors of Linux plugins draw
// and take their window events from these, so the main loop calls this on every iteration.
void service_plugin_hosts(Helper& helper);

}  // namespace orvella::helper
