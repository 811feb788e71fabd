#pragma once

#include <string>

#include "orvella/clap_host/entry.h"
#include "orvella/clap_host/outcome.h"

namespace orvella {

// The loaded CLAP entry of a bundle (a .clap library file, or a bundle directory whose
// executable is Contents/MacOS/NAME), loading and initialising it on first use. Each path text
// is loaded once and kept loaded for the life of the process; a library reached through a
// second path text is initialised only once. Messages: "could not load {path}: {reason}".
Outcome<EntryRef> retained_entry(const std::string& path);

}  // namespace orvella
