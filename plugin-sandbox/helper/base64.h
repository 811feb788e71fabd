#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::helper {

// Saved plugin state travels in requests and replies as Base64 text: the standard alphabet
// (A-Z, a-z, 0-9, "+", "/") with "=" padding.

// The bytes as Base64 text, padded to a multiple of four characters.
std::string base64_encode(std::span<const unsigned char> bytes);

// The bytes of canonical Base64 text, or none. Only the one text that base64_encode writes for
// some bytes is accepted: its length a multiple of four, nothing outside the alphabet (no white
// space, no line breaks, no URL-safe letters), "=" only as the last one or two characters and
// only where the bytes run out, and the unused low bits of the last character zero. The empty
// text is the empty byte string.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text);

}  // namespace orvella::helper
