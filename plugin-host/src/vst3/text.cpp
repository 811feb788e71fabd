/*
 * Converts text for VST3 fields. Fixed char fields go through text::decode_field, and UTF-16
 * fields become UTF-8 with any unpaired surrogate replaced by U+FFFD. Class ids are formatted as
 * 32 hex digits, and UTF-8 becomes UTF-16 after a lossy clean-up.
 */
#include "orvella/plugin_host/vst3/text.h"

#include "orvella/text.h"

namespace orvella {
namespace {

// Writes a code point as 1 to 4 UTF-8 bytes. This file's callers pass at most U+10FFFF.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

}  // namespace

std::string read_chars(const char* chars, std::size_t capacity) { return text::decode_field(chars, capacity); }

std::string read_tchars(const vst3::TChar (&chars)[128]) { return read_tchars(chars, 128); }

// Stops at the first NUL or at capacity, so a field that fills its buffer without a terminator is
// still read safely.
std::string read_tchars(const vst3::TChar* chars, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && chars[n] != 0) ++n;
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t unit = chars[i];
        // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and
        // both units are consumed.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (std::uint32_t(chars[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::string cid_to_hex(const std::uint8_t (&bytes)[16]) { return cid_to_hex(reinterpret_cast<const char*>(bytes)); }

// Reads exactly 16 bytes, high nibble first: the byte 0x3A becomes "3A".
std::string cid_to_hex(const char* bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        out[2 * i] = kDigits[b >> 4];
        out[2 * i + 1] = kDigits[b & 15];
    }
    return out;
}

// The lead byte alone decides the sequence length. This relies on decode_lossy having left
// well-formed UTF-8, with every continuation byte present.
std::u16string to_utf16(const std::string& utf8) {
    const std::string clean = text::decode_lossy(utf8);
    std::u16string out;
    for (std::size_t i = 0; i < clean.size();) {
        const auto b = static_cast<unsigned char>(clean[i]);
        std::uint32_t cp;
        std::size_t len;
        if (b < 0x80) {
            cp = b, len = 1;
        } else if (b < 0xE0) {
            cp = b & 0x1F, len = 2;
        } else if (b < 0xF0) {
            cp = b & 0x0F, len = 3;
        } else {
            cp = b & 0x07, len = 4;
        }
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
        i += len;
        // Code points above the BMP become a surrogate pair: 0x1F600 becomes D83D, DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

}  // namespace orvella
