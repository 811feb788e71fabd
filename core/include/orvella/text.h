#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text handling shared by the engine's C interface, the plugin hosts and the helper: UTF-8
// checks and repair, Unicode white space, and how a number is written inside a message.
namespace orvella::text {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// Bytes decoded as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);
// A zero-terminated string decoded as above (empty for null).
std::string decode_cstr(const char* text);
// A fixed-size text field read up to its first zero byte (whole when it holds none), decoded.
std::string decode_field(const char* field, std::size_t size);

// The text without characters of the Unicode White_Space property at either end.
std::string_view trim_white_space(std::string_view text);

// The shortest decimal that reads back as the same double, never in exponent form and without a
// fraction when integral; "NaN", "inf" and "-inf" for the non-finite values.
std::string number_text(double value);

}  // namespace orvella::text
