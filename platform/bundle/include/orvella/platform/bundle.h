#pragma once

#include <optional>
#include <string>

namespace orvella::platform {

// The executable of a bundle directory laid out as on macOS:
// {bundle}/Contents/MacOS/{name}, where {name} is the CFBundleExecutable of
// {bundle}/Contents/Info.plist when that file names one, else the bundle's own name without
// its extension. Absent when no such regular file exists. The path returned is absolute
// when the bundle path is.
std::optional<std::string> bundle_executable_path(const std::string& bundle_dir);

}  // namespace orvella::platform
