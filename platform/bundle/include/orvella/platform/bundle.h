#pragma once

#include <optional>
#include <string>

namespace orvella::platform {

// The executable of a bundle directory laid out as on macOS:
// {bundle}/Contents/MacOS/{name}, where {name} is the CFBundleExecutable of
// {bundle}/Contents/Info.plist when that file names one, else the bundle's own name without
// its extension. Absent when no such regular file exists, and when the Info.plist is larger
// than 1 MiB (a real one is a few KiB; no more than that is ever read). The path returned is
// absolute when the bundle path is. Any thread.
std::optional<std::string> bundle_executable_path(const std::string& bundle_dir);

// The shared library of a bundle directory laid out for Linux on x86-64, as VST3 bundles are:
// {bundle}/Contents/x86_64-linux/{name}.so, where {name} is the bundle's own name without its
// extension. Absent when no such regular file exists.
std::optional<std::string> linux_bundle_library_path(const std::string& bundle_dir);

}  // namespace orvella::platform
