#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "orvella/clap_host/outcome.h"

namespace orvella {

// A VST3 plugin's saved state in one blob: the component's state and, for a plugin with a
// separate edit controller, the controller's. Integers little-endian:
//   "OVV3" | c (u32) | c component bytes | k (u32) | k controller bytes
// A written blob is exactly 12 + c + k bytes; a read one may be longer (the rest is ignored).
namespace vst3_state {

inline constexpr std::uint32_t kMagic = 0x3356564F;  // the bytes "OVV3"
inline constexpr std::size_t kHeaderBytes = 12;      // magic and both lengths
inline constexpr std::uint64_t kMaxPartBytes = UINT32_MAX;

inline constexpr const char* kNotAState = "the saved state is not a Orvella VST3 state";

// The two parts of a blob, viewing the blob's own bytes.
struct Parts {
    std::span<const unsigned char> component;
    std::span<const unsigned char> controller;
};

// The parts of a blob, or none (kNotAState) when it is shorter than 12 bytes, does not begin
// with the magic, or a length reaches past its end.
std::optional<Parts> read(std::span<const unsigned char> blob);

// The blob for two parts. A part longer than a 32-bit length can say is refused with a message:
// written anyway its length would wrap, and the blob would load as something else.
Outcome<std::vector<unsigned char>> write(std::span<const unsigned char> component,
                                          std::span<const unsigned char> controller);

}  // namespace vst3_state
}  // namespace orvella
