#pragma once

#include <string>

namespace orvella::ipc {

// The system's description of an error number followed by the number, e.g.
// "No such file or directory (os error 2)", for messages that wrap an operating-system error.
std::string os_error_text(int error_number);

}  // namespace orvella::ipc
