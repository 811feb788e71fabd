/*
 * Converts bytes to standard padded Base64 and back, accepting only the canonical text. Encoding
 * packs three bytes into a 24-bit group and writes four 6-bit alphabet indices. One or two
 * leftover bytes give two or three characters plus padding. Decoding uses a 256-entry reverse
 * table built at compile time from the alphabet. It rejects a bad length, any character outside
 * the alphabet, misplaced padding and nonzero unused bits.
 */
#include "helper/base64.h"

#include <array>
#include <cstdint>

namespace orvella::helper {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

// Every byte value maps to kNotInAlphabet except the 64 alphabet characters, which map to their
// index. "=" is therefore rejected wherever it is decoded as data.
constexpr std::array<std::uint8_t, 256> decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kNotInAlphabet;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr std::array<std::uint8_t, 256> kDecode = decode_table();

}  // namespace

std::string base64_encode(std::span<const unsigned char> bytes) {
    std::string text;
    // Four output characters per started group of three, e.g. 4 bytes give 2 groups and 8
    // characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Bytes 0x00 0x10 0x83 form group 0x001083. Its 6-bit fields are 0, 1, 2, 3, which gives
        // "ABCD".
        const std::uint32_t group = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += kAlphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One byte is 8 bits in two characters (12 bits), so the last character's low four bits are
    // zero.
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += "==";
    } else if (rest == 2) {
        const std::uint32_t group = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += '=';
    }
    return text;
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
    // The empty text passes this check and falls through to an empty result.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // The length is a nonzero multiple of four here, so text.size() - 2 is in range. A third "="
    // further left lands among the significant characters and is rejected there.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

    std::vector<unsigned char> bytes;
    // E.g. "QQ==" has size 4 and padding 2, so it reserves 1 byte.
    bytes.reserve(text.size() / 4 * 3 - padding);
    // A padded last group is left out of the loop and decoded below.
    const std::size_t full_groups = text.size() / 4 - (padding ? 1 : 0);
    std::size_t at = 0;
    for (std::size_t g = 0; g < full_groups; ++g, at += 4) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t value = kDecode[static_cast<unsigned char>(text[at + k])];
            if (value == kNotInAlphabet) return std::nullopt;  // also an "=" before the last group
            group = (group << 6) | value;
        }
        bytes.push_back(static_cast<unsigned char>(group >> 16));
        bytes.push_back(static_cast<unsigned char>(group >> 8));
        bytes.push_back(static_cast<unsigned char>(group));
    }
    if (padding == 0) return bytes;

    // The last group: 4 - padding characters of the alphabet, then the padding.
    const std::size_t significant = 4 - padding;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < significant; ++k) {
        const std::uint8_t value = kDecode[static_cast<unsigned char>(text[at + k])];
        if (value == kNotInAlphabet) return std::nullopt;
        group = (group << 6) | value;
    }
    // Bits that no byte uses must be zero, so that each byte string has one text only.
    if (padding == 2) {
        // Two characters give 12 bits; the byte is the top 8 and the low 4 must be zero. E.g.
        // "QQ==" gives group 0x410, so the byte is 0x41.
        if (group & 0x0F) return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(group >> 4));
    } else {
        // Three characters give 18 bits: two bytes from bits 17..2, and the low 2 must be zero.
        if (group & 0x03) return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(group >> 10));
        bytes.push_back(static_cast<unsigned char>(group >> 2));
    }
    return bytes;
}

}  // namespace orvella::helper
