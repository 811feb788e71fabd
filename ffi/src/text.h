#pragma once

#include <string>
#include <string_view>

namespace orvella::ffi {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// The shortest decimal that reads back as the same double, never in exponent form and without a
// fraction when integral; "NaN", "inf" and "-inf" for the non-finite values.
std::string number_text(double value);

}  // namespace orvella::ffi
