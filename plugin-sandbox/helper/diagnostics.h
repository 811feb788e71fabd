#pragma once

#include <string_view>

namespace orvella::helper {

inline constexpr std::string_view program_name = "orvella-plugin-helper";

// Writes "orvella-plugin-helper: " + text + a newline to standard error in one piece.
void diagnostic(std::string_view text);

// Writes the diagnostic and ends the process at once with a non-zero status.
[[noreturn]] void fatal(std::string_view text);

// Exit status of a fatal error.
inline constexpr int fatal_exit_status = 70;

// Writes all the bytes to a descriptor, continuing after partial writes and retrying
// interrupted calls; stops silently at any other error or a write of 0 bytes.
void write_all(int fd, std::string_view bytes);

}  // namespace orvella::helper
