#pragma once

#include <cstring>
#include <string>

namespace orvella::platform {

// An operating-system error as messages end with it: its text, then its number.
inline std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

}  // namespace orvella::platform
