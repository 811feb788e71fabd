#pragma once

#include <string>

namespace orvella::ffi {

inline constexpr const char* kInternalErrorMessage =
    "an internal error occurred; the operation was abandoned and the engine should be reloaded";

// Replaces the calling thread's last error with a constant text; never allocates.
void set_last_error_static(const char* text) noexcept;
// Replaces the calling thread's last error with owned text.
void set_last_error(std::string text) noexcept;
const char* last_error() noexcept;

}  // namespace orvella::ffi
