#include "helper/long_number.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace orvella::helper {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digits_end(std::string_view text, std::size_t at) {
    while (at < text.size() && is_digit(text[at])) ++at;
    return at;
}

// A number token as the reader scans it from its first byte (a minus sign or a digit).
struct NumberToken {
    std::size_t end = 0;    // one past its last byte
    bool complete = false;  // false: the reader stops at end, missing a digit there
};

NumberToken number_token_at(std::string_view text, std::size_t at) {
    const auto digit_at = [&](std::size_t i) { return i < text.size() && is_digit(text[i]); };
    std::size_t i = at;
    if (text[i] == '-') ++i;
    if (!digit_at(i)) return {i, false};
    i = text[i] == '0' ? i + 1 : digits_end(text, i);
    if (i < text.size() && text[i] == '.') {
        if (!digit_at(++i)) return {i, false};
        i = digits_end(text, i);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digit_at(i)) return {i, false};
        i = digits_end(text, i);
    }
    return {i, true};
}

// Roughly the power of ten of a number's magnitude, when it is not zero: above 300 for a number
// too large for a double, below -300 for one too small to tell from zero.
long long decimal_magnitude(std::string_view number) {
    constexpr long long kFarEnough = 1'000'000'000'000'000;  // however many digits the exponent has
    std::size_t i = number.starts_with('-') ? 1 : 0;
    const std::size_t integer = i;
    i = digits_end(number, i);
    long long magnitude = number[integer] == '0' ? 0 : static_cast<long long>(i - integer);
    if (i < number.size() && number[i] == '.') {
        ++i;
        if (magnitude == 0) {
            for (; i < number.size() && number[i] == '0'; ++i) --magnitude;
        }
        i = digits_end(number, i);
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
        long long exponent = 0;
        for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), kFarEnough);
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude;
}

// Whether the reader takes the complete number for one too large for a double, or none when
// that cannot be told. The reader converts with strtod, which rounds correctly, as from_chars
// does; from_chars also needs no copy of the number and no locale. It says "out of range" for a
// number too small as well, which the number's magnitude tells apart.
std::optional<bool> too_large(std::string_view number) {
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (end != number.data() + number.size()) return std::nullopt;
    if (error == std::errc()) return false;
    if (error != std::errc::result_out_of_range) return std::nullopt;
    return decimal_magnitude(number) > 0;
}

// A number that starts with the first kKeptNumberBytes bytes of the given long one, is too large
// for a double when large is set and finite otherwise, and ends in the same part (integer,
// fraction or exponent) as the given one, so that the byte after it ends it too.
std::string stand_in(std::string_view number, bool large) {
    std::string out(number.substr(0, kKeptNumberBytes));
    const bool wants_digit = !is_digit(out.back());  // it ends in a point, an exponent mark or sign
    if (out.find_first_of("eE") != std::string::npos) {
        // With the exponent among the kept bytes, the kept significand is nonzero whenever the
        // number is too large, and a large exponent keeps it so.
        out += large ? "9999999" : wants_digit ? "0" : "";
    } else if (number.find_first_of("eE") != std::string_view::npos) {
        // A nonzero digit and a large exponent make any significand too large.
        out += large ? "1e9999999" : wants_digit ? "0e0" : "e0";
    } else if (out.find('.') != std::string::npos) {
        out += wants_digit ? "0" : "";  // an integer part this short is never too large
    } else if (number.find('.') != std::string_view::npos) {
        out += large ? "0000000000.0" : ".0";  // ten more digits make the integer part too large
    } else {
        out += large ? "0000000000" : "";
    }
    return out;
}

struct Edit {
    std::size_t from = 0;
    std::size_t to = 0;
    std::string instead;
};

// The edits that shorten a number the reader stops in at its end: every digit past the kept
// bytes goes but the first of each run, so the runs, and the way the reader walks them, stay.
void shorten_cut_short_number(std::string_view text, std::size_t start, std::size_t end, std::vector<Edit>& edits) {
    const std::size_t keep_to = start + kKeptNumberBytes;
    std::size_t i = start;
    while (i < end) {
        if (!is_digit(text[i])) {
            ++i;
            continue;
        }
        const std::size_t run_end = digits_end(text, i);
        const std::size_t from = i >= keep_to ? i + 1 : keep_to;
        if (run_end > from) edits.push_back({from, run_end, {}});
        i = run_end;
    }
}

// One past the closing quote of the string that starts at text[at], or npos when it has none.
// A string the reader fails in is passed over like any other: the reader stops in it, so no
// edit after it changes what the reader says.
std::size_t string_end(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

std::vector<Edit> edits_for(std::string_view text) {
    std::vector<Edit> edits;
    std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // the reader passes over a byte order mark
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '[' || c == ']' || c == '{' || c == '}' ||
            c == ',' || c == ':') {
            ++i;
            continue;
        }
        if (c == '"') {
            i = string_end(text, i);
            if (i == std::string_view::npos) break;
            continue;
        }
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("true") || rest.starts_with("null")) {
            i += 4;
            continue;
        }
        if (rest.starts_with("false")) {
            i += 5;
            continue;
        }
        if (c != '-' && !is_digit(c)) break;  // the reader stops here
        const NumberToken token = number_token_at(text, i);
        const bool is_long = token.end - i > kLongNumberBytes;
        if (!token.complete) {
            if (is_long) shorten_cut_short_number(text, i, token.end, edits);
            break;
        }
        if (is_long) {
            const std::string_view number = text.substr(i, token.end - i);
            const std::optional<bool> large = too_large(number);
            if (!large) break;  // left as it is, and everything after it
            std::string instead = stand_in(number, *large);
            if (too_large(instead) != large) break;
            instead.erase(0, kKeptNumberBytes);
            edits.push_back({i + kKeptNumberBytes, token.end, std::move(instead)});
            if (*large) break;
        }
        i = token.end;
    }
    return edits;
}

}  // namespace

std::size_t ShortenedNumbers::original_offset(std::size_t offset) const {
    std::size_t original = offset;
    for (const NumberCut& cut : cuts) {
        if (offset >= cut.at) original += cut.dropped;
    }
    return original;
}

std::optional<ShortenedNumbers> shortened_at_long_numbers(std::string_view text) {
    const std::vector<Edit> edits = edits_for(text);
    if (edits.empty()) return std::nullopt;
    std::size_t size = text.size();
    for (const Edit& edit : edits) size = size - (edit.to - edit.from) + edit.instead.size();
    ShortenedNumbers out;
    out.text.reserve(size);
    std::size_t copied = 0;
    for (const Edit& edit : edits) {
        out.text.append(text.substr(copied, edit.from - copied));
        out.text.append(edit.instead);
        copied = edit.to;
        out.cuts.push_back({out.text.size() - edit.instead.size(), edit.to - edit.from - edit.instead.size()});
    }
    out.text.append(text.substr(copied));
    return out;
}

}  // namespace orvella::helper
