/*
 * Shortens a JSON reader's error description so that the token it quotes is at most
 * kQuotedTokenBytes long. quote_start finds where the quote opens, and with_quoted_token_clipped
 * matches the description's ending against kQuoteEnds to find where it closes.
 */
#include "helper/quoted_token.h"

#include <array>

namespace orvella::helper {

namespace {

constexpr std::string_view kEllipsis = "...";

// What can follow the quoted token: the reader closes the quote and may name what it expected.
constexpr std::array<std::string_view, 7> kQuoteEnds = {
    "'; expected end of input", "'; expected string literal", "'; expected ':'", "'; expected ']'",
    "'; expected '}'",          "'; expected '[', '{', or a literal", "'",
};

std::size_t quote_start(std::string_view description) {
    for (const std::string_view opening : {std::string_view("last read: '"), std::string_view("parsing '")}) {
        if (const auto at = description.find(opening); at != std::string_view::npos) return at + opening.size();
    }
    return std::string_view::npos;
}

}  // namespace

std::string with_quoted_token_clipped(std::string_view description) {
    const std::size_t start = quote_start(description);
    if (start != std::string_view::npos) {
        for (const std::string_view end : kQuoteEnds) {
            if (!description.ends_with(end) || description.size() - end.size() < start) continue;
            const std::size_t length = description.size() - end.size() - start;
            // Example: "last read: '" puts start at 12; a 1,000-byte token ending in "'" is cut to
            // 12 + 300 bytes, then "..." and "'".
            if (length <= kQuotedTokenBytes) return std::string(description);
            std::string clipped(description.substr(0, start + kQuotedTokenBytes));
            clipped.append(kEllipsis).append(end);
            return clipped;
        }
    }
    constexpr std::size_t kWhole = 4 * kQuotedTokenBytes;
    if (description.size() <= kWhole) return std::string(description);
    return std::string(description.substr(0, kWhole)).append(kEllipsis);
}

}  // namespace orvella::helper
