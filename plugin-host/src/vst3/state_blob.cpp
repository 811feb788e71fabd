/*
 * Reads and writes the saved-state format. It is a little-endian 32-bit magic, then the
 * component's length and bytes, then the controller's length and bytes. read checks each length
 * against the blob and returns views into it without copying. write refuses any part larger than
 * kMaxPartBytes before building anything.
 */
#include "orvella/plugin_host/vst3/state_blob.h"

#include <string>

namespace orvella::vst3_state {

namespace {

// Little-endian. The caller ensures that at + 4 does not exceed the size.
std::uint32_t load_u32(std::span<const unsigned char> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | (std::uint32_t(bytes[at + 1]) << 8) | (std::uint32_t(bytes[at + 2]) << 16) |
           (std::uint32_t(bytes[at + 3]) << 24);
}

void append_u32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

}  // namespace

// For example, a 20-byte blob with c = 4 and k = 4 passes both checks: 8+4+4 = 16 ≤ 20 and 12+4+4
// = 20 ≤ 20. Any bytes after the controller part are ignored.
std::optional<Parts> read(std::span<const unsigned char> blob) {
    if (blob.size() < kHeaderBytes) return std::nullopt;
    if (load_u32(blob, 0) != kMagic) return std::nullopt;
    // Lengths are at most 2^32 - 1 each, so these sums cannot overflow a 64-bit size.
    const std::uint64_t c = load_u32(blob, 4);
    // This check makes sure the controller's length word lies inside the blob before it is read at
    // 8 + c.
    if (8 + c + 4 > blob.size()) return std::nullopt;
    const std::uint64_t k = load_u32(blob, 8 + c);
    if (12 + c + k > blob.size()) return std::nullopt;
    // The parts point into blob and are valid only while its storage lives.
    return Parts{blob.subspan(8, c), blob.subspan(12 + c, k)};
}

Outcome<std::vector<unsigned char>> write(std::span<const unsigned char> component,
                                          std::span<const unsigned char> controller) {
    // Both parts are checked before the output is built, so an oversized part returns a failure
    // and no partial blob.
    for (const auto& [part, what] : {std::pair{component, "component"}, std::pair{controller, "controller"}}) {
        if (part.size() > kMaxPartBytes) {
            return Failure{"the plugin's " + std::string(what) + " state of " + std::to_string(part.size()) +
                           " bytes is too large to save; a saved state holds at most " +
                           std::to_string(kMaxPartBytes) + " bytes of each"};
        }
    }
    std::vector<unsigned char> blob;
    blob.reserve(kHeaderBytes + component.size() + controller.size());
    append_u32(blob, kMagic);
    append_u32(blob, static_cast<std::uint32_t>(component.size()));
    blob.insert(blob.end(), component.begin(), component.end());
    append_u32(blob, static_cast<std::uint32_t>(controller.size()));
    blob.insert(blob.end(), controller.begin(), controller.end());
    return blob;
}

}  // namespace orvella::vst3_state
