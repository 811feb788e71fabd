#pragma once

#include "helper/quoted_token.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::helper {

// Number tokens longer than this are shortened below.
inline constexpr std::size_t kLongNumberBytes = 1024;

// Bytes at the start of a long number token that the shortened text keeps: one more than the
// diagnostic quotes, so that the quote of the shortened token is clipped to the same text.
inline constexpr std::size_t kKeptNumberBytes = kQuotedTokenBytes + 1;

// Where bytes of the original are missing: from offset `at` of the shortened text on, an
// offset is `dropped` bytes smaller than that of the same byte in the original. (The reader
// never stops at `at` itself but at the end of the shortened number, which may fall there.)
struct NumberCut {
    std::size_t at = 0;
    std::size_t dropped = 0;
};

// A text that the JSON reader reads through the same tokens as the original and fails on as it
// does on the original, but with the long number tokens shortened. The reader keeps the whole
// number it is in and copies it several times over into the description of a number that is too
// large for a double, that is cut short, or that stands where no value may: a line of one long
// number then cost about twice the memory of a readable line of that size. Each long number
// keeps its first kKeptNumberBytes bytes, so its quote clipped to kQuotedTokenBytes is the
// original's;
// a complete number is replaced by one that reads as a number and is too large for a double
// exactly when the original is, and a number cut short keeps its signs, point and exponent mark
// and at least one digit of each run, so the reader stops in it at the same byte with the same
// words. The reader's description of this text, its quote clipped, differs from that of the
// original only in the column, which original_offset gives back.
struct ShortenedNumbers {
    std::string text;
    std::vector<NumberCut> cuts;  // ascending

    // The offset in the original text of an offset in the shortened one. Any thread.
    std::size_t original_offset(std::size_t offset) const;
};

// For UTF-8 text: the shortened text when a number token that the reader may reach is longer
// than kLongNumberBytes; none otherwise. The reader reaches nothing past a number too large for
// a double, a number cut short or a string without its closing quote, so none of those is
// looked past. Any thread; reads the text and each long number in it once more.
std::optional<ShortenedNumbers> shortened_at_long_numbers(std::string_view text);

}  // namespace orvella::helper
