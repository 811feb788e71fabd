#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvella::helper {

// Bytes of the JSON reader's last token that an "unreadable request" diagnostic quotes at most.
// The reader quotes the whole token, and a token can be as long as the line: a diagnostic must
// not copy a line of gigabytes to standard error.
inline constexpr std::size_t kQuotedTokenBytes = 300;

// The JSON reader's description of a failure with the token it quotes ("last read: '...'",
// "parsing '...'") cut to its first kQuotedTokenBytes bytes followed by "...". A description
// whose quote cannot be told apart is cut as a whole, to four times that length. Any thread.
std::string with_quoted_token_clipped(std::string_view description);

}  // namespace orvella::helper
