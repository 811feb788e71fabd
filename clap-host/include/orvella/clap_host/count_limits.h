#pragma once

#include <cstdint>
#include <string>

// The most the helper allocates for one plugin-reported count. A plugin answers these counts
// itself; one far beyond any real plugin (a corrupt or hostile answer such as 4294967295) would
// otherwise have the helper reserve memory per item until the process dies. Such a count is
// refused with a message instead. The limits sit well above what real plugins report: a few
// thousand parameters, a few dozen audio ports, a few dozen channels on a port.
namespace orvella::count_limits {

inline constexpr std::uint64_t kMaxParameters = 65536;
inline constexpr std::uint64_t kMaxAudioPorts = 256;     // per direction
inline constexpr std::uint64_t kMaxPortChannels = 1024;  // on one audio port

inline std::string too_many_parameters(std::uint64_t count) {
    return "the plugin reports " + std::to_string(count) + " parameters; at most " + std::to_string(kMaxParameters) +
           " are hosted";
}
inline std::string too_many_audio_ports(std::uint64_t count) {
    return "the plugin reports " + std::to_string(count) + " audio ports; at most " + std::to_string(kMaxAudioPorts) +
           " are hosted";
}
inline std::string too_many_port_channels(std::uint64_t count) {
    return "the plugin reports " + std::to_string(count) + " channels on one audio port; at most " +
           std::to_string(kMaxPortChannels) + " are hosted";
}

}  // namespace orvella::count_limits
