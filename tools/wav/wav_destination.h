#pragma once

#include <string>

namespace orvella::tools {

// The tools write their results only where they were told to, and never over a file that holds
// something else: a destination may be missing, empty, or a WAV file (a RIFF/RIFX/RF64 header
// with the form type WAVE); anything else is refused.

// Checks a destination before any work is done, so a refused one fails early. On refusal
// returns false with the reason in `error`.
bool check_wav_destination(const std::string& path, std::string& error);

// Opens the destination for writing, checking it again on the open descriptor and only then
// truncating it. Returns the descriptor, or -1 with the reason in `error`.
int open_wav_destination(const std::string& path, std::string& error);

}  // namespace orvella::tools
