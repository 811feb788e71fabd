#include "orvella/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace orvella::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of s, or 0 when it is not one; on 0,
// `bad` is how many bytes form the longest prefix that could have started a sequence (at least
// 1), so that each such maximal prefix becomes one replacement character.
std::size_t valid_sequence(std::string_view s, std::size_t& bad) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    bad = 1;
    if (lead < 0x80) return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= s.size()) return 0;
        const unsigned char c = b(i);
        if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return 0;
        bad = i + 1;
    }
    return need;
}

// The code point at the start of s and its length; an invalid byte counts as one U+FFFD.
char32_t code_point(std::string_view s, std::size_t& len) {
    std::size_t bad;
    len = valid_sequence(s, bad);
    if (len == 0) {
        len = 1;
        return 0xFFFD;
    }
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    switch (len) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
    std::size_t i = 0, bad;
    while (i < bytes.size()) {
        const std::size_t n = valid_sequence(bytes.substr(i), bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 1;
        const std::size_t n = valid_sequence(bytes.substr(i), bad);
        if (n == 0) {
            out += kReplacement;
            i += bad;
        } else {
            out.append(bytes.data() + i, n);
            i += n;
        }
    }
    return out;
}

std::string decode_cstr(const char* text) { return text ? decode_lossy(text) : std::string(); }

std::string decode_field(const char* field, std::size_t size) {
    const void* zero = std::memchr(field, 0, size);
    const std::size_t len = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : size;
    return decode_lossy(std::string_view(field, len));
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len;
        if (!is_white_space(code_point(text.substr(begin), len))) break;
        begin += len;
    }
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        std::size_t len;
        const char32_t c = code_point(text.substr(pos), len);
        pos += len;
        if (!is_white_space(c)) end = pos;
    }
    return text.substr(begin, end - begin);
}

std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Shortest round-trip digits first (scientific form), then written out positionally: fixed
    // form alone would spell out every exact digit of a large integral value.
    std::array<char, 32> sci{};
    auto result = std::to_chars(sci.data(), sci.data() + sci.size(), value, std::chars_format::scientific);
    const std::string_view written(sci.data(), std::size_t(result.ptr - sci.data()));
    const std::size_t e = written.find('e');
    const bool negative = written.front() == '-';
    std::string digits;
    for (char c : written.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.') digits += c;
    int exponent = 0;
    std::from_chars(written.data() + e + 1 + (written[e + 1] == '+' ? 1 : 0), written.data() + written.size(), exponent);
    // value = 0.d1d2d3... x 10^(exponent + 1)
    const int point = exponent + 1;
    std::string out = negative ? "-" : "";
    if (point <= 0) {
        out += "0." + std::string(std::size_t(-point), '0') + digits;
    } else if (std::size_t(point) >= digits.size()) {
        out += digits + std::string(std::size_t(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
    }
    return out;
}

}  // namespace orvella::text
