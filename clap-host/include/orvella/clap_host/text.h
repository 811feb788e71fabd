#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvella::text {

// Bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

// A zero-terminated string decoded as above (empty for null).
std::string decode_cstr(const char* text);

// A fixed-size text field read up to its first zero byte (whole when it holds none), decoded.
std::string decode_field(const char* field, std::size_t size);

// The text without Unicode White_Space characters at either end.
std::string trim_white_space(std::string_view text);

// A rate in messages: the shortest decimal text that reads back to the same value, without
// exponent, without a fractional part when integral; NaN, inf or -inf for those values.
std::string format_rate(double value);

}  // namespace orvella::text
