#include "helper/long_bad_string.h"

#include <cstdint>

namespace orvella::helper {

namespace {

// The reader stops at most this far past the start of a faulty element (an escaped surrogate
// pair is the longest: 12 bytes); the bytes after that are never read.
constexpr std::size_t kFaultBytes = 16;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hexadecimal digits at text[at..at+4) as a number, or -1.
int code_unit_at(std::string_view text, std::size_t at) {
    if (at > text.size() || text.size() - at < 4) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int digit = hex_digit(text[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Bytes of the escape sequence at text[at] (a backslash) as the reader takes it, or 0 when the
// reader refuses it.
std::size_t escape_length(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size()) return 0;
    switch (text[at + 1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            return 2;
        case 'u': {
            const int first = code_unit_at(text, at + 2);
            if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return 0;
            if (first < 0xD800 || first > 0xDBFF) return 6;
            if (at + 8 > text.size() || text[at + 6] != '\\' || text[at + 7] != 'u') return 0;
            const int second = code_unit_at(text, at + 8);
            return second >= 0xDC00 && second <= 0xDFFF ? 12 : 0;
        }
        default:
            return 0;
    }
}

// Bytes of the UTF-8 character whose first byte is lead (the text is known to be UTF-8).
std::size_t character_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

std::optional<ShortenedText> shortened_at_long_bad_string(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            ++i;
            continue;
        }
        const std::size_t body = i + 1;
        std::size_t keep = body;  // the last element start within the kept bytes
        std::size_t at = body;
        std::size_t fault = std::string_view::npos;
        while (fault == std::string_view::npos) {
            if (at >= text.size()) {
                fault = text.size();
                break;
            }
            if (at - body <= kKeptStringBytes) keep = at;
            const auto c = static_cast<unsigned char>(text[at]);
            if (c == '"') break;
            std::size_t length = 0;
            if (c == '\\') {
                length = escape_length(text, at);
            } else if (c >= 0x20) {
                length = character_length(c);
            }
            if (length == 0) fault = at;
            at += length;
        }
        if (fault == std::string_view::npos) {
            i = at + 1;  // past the closing quote
            continue;
        }
        if (fault - body <= kKeptStringBytes) return std::nullopt;
        ShortenedText out;
        out.text.reserve(keep + kFaultBytes);
        out.text.append(text.substr(0, keep));
        out.text.append(text.substr(fault, kFaultBytes));
        out.cut = keep;
        out.dropped = fault - keep;
        out.kept = text.substr(body, keep - body);
        return out;
    }
    return std::nullopt;
}

}  // namespace orvella::helper
