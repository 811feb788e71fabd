#pragma once

#include <memory>

#include "orvella/clap.h"

namespace orvella {

// A CLAP library whose entry was initialised. It is never unloaded: dropping the last
// reference calls neither deinit nor dlclose, because plugin code may still run from it
// (threads it started, callbacks it registered) and a CLAP library is loaded once per process.
struct LoadedEntry {
    void* library = nullptr;                          // the dlopen handle (null for an entry built in)
    const clap::clap_plugin_entry* entry = nullptr;  // the library's "clap_entry"
};

using EntryRef = std::shared_ptr<const LoadedEntry>;

}  // namespace orvella
