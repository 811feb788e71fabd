#pragma once

namespace orvella::platform {

// True on the process's initial thread, the one that entered main.
bool is_main_thread();

}  // namespace orvella::platform
