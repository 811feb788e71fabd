#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::helper {

// Body bytes of a failing string that the shortened text below keeps.
inline constexpr std::size_t kKeptStringBytes = 200;

// A text that the JSON reader fails on exactly as on the original, but with the middle of a long
// failing string left out. The reader keeps the whole string it is in and quotes it, several
// times over, in its description: an unterminated string of a gigabyte cost gigabytes more than
// a readable line of that size. The description of this text differs from the original's only
// in the quoted string and in the column, which is off by dropped from cut on.
struct ShortenedText {
    std::string text;
    std::size_t cut = 0;       // where bytes were left out (the byte offset in both texts)
    std::size_t dropped = 0;   // how many
    std::string_view kept;     // the body bytes kept before the cut (a view into the original)
};

// For UTF-8 text: the shortened text when the first string that holds a fault the reader stops
// at (no closing quote, a raw control character, a bad escape or surrogate) holds it more than
// kKeptStringBytes into its body; none otherwise. Any thread; reads the text once.
std::optional<ShortenedText> shortened_at_long_bad_string(std::string_view text);

}  // namespace orvella::helper
