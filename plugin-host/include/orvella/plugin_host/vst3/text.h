#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvella/vst3/base.h"

namespace orvella {

// An 8-bit text field of a VST3 record: the bytes up to the first zero (all of them when there
// is none), as UTF-8 with each invalid sequence replaced by U+FFFD.
std::string read_chars(const char* chars, std::size_t capacity);
// A 128-unit UTF-16 field: the units up to the first zero (all 128 when there is none); a
// surrogate outside a valid pair becomes U+FFFD and decoding goes on with the next unit.
std::string read_tchars(const vst3::TChar (&chars)[128]);
std::string read_tchars(const vst3::TChar* chars, std::size_t capacity);
// A class id as 32 upper-case hexadecimal digits, its bytes first to last as stored.
std::string cid_to_hex(const std::uint8_t (&bytes)[16]);
std::string cid_to_hex(const char* bytes);
// UTF-8 text as UTF-16 units, each invalid sequence as U+FFFD.
std::u16string to_utf16(const std::string& text);

}  // namespace orvella
