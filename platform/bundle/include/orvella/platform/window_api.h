#pragma once

namespace orvella::platform {

// The CLAP window API of this platform's editor windows: what a plugin must support for the
// host to embed its editor.
#if defined(__APPLE__)
inline constexpr const char* kClapWindowApi = "cocoa";
#else
inline constexpr const char* kClapWindowApi = "x11";
#endif

}  // namespace orvella::platform
