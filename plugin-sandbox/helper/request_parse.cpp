#include "helper/request_parse.h"

#include "helper/long_bad_string.h"
#include "helper/long_number.h"
#include "helper/quoted_token.h"

#include <charconv>
#include <optional>

namespace orvella::helper {

namespace {

// The deepest nesting of arrays and objects, counting brackets outside strings. On a text
// that is not JSON the count may be off, but such a text is refused by the parser anyway.
std::size_t nesting_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) deepest = depth;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

// The description with its column moved on by shift bytes.
std::string with_column_moved(std::string description, std::size_t shift) {
    constexpr std::string_view kColumn = ", column ";
    const auto column_at = description.find(kColumn);
    if (shift == 0 || column_at == std::string::npos) return description;
    const std::size_t digits = column_at + kColumn.size();
    std::size_t column = 0;
    const auto [end, error] =
        std::from_chars(description.data() + digits, description.data() + description.size(), column);
    if (error == std::errc()) {
        const auto length = static_cast<std::size_t>(end - (description.data() + digits));
        description.replace(digits, length, std::to_string(column + shift));
    }
    return description;
}

// The description with an ellipsis where the middle of the failing string was left out.
std::string with_string_ellipsis(std::string description, const ShortenedText& shortened) {
    const std::string quoted = "last read: '\"" + std::string(shortened.kept);
    if (const auto at = description.find(quoted); at != std::string::npos) {
        description.insert(at + quoted.size(), "...");
    }
    return description;
}

// Long number tokens, and a long string that the reader fails in, would be copied into its
// description several times over. The reader is given the text with them shortened instead,
// and its description is set back to what it says of the original (the quote clipped). None
// when nothing is shortened or the shortened text reads: the original is then read as it is.
std::optional<std::string> error_read_shortened(std::string_view text) {
    const auto numbers = shortened_at_long_numbers(text);
    const std::string_view with_numbers = numbers ? std::string_view(numbers->text) : text;
    const auto string = shortened_at_long_bad_string(with_numbers);
    if (!numbers && !string) return std::nullopt;
    try {
        const nlohmann::json read = nlohmann::json::parse(string ? std::string_view(string->text) : with_numbers);
        (void)read;
    } catch (const nlohmann::json::parse_error& e) {
        std::string description = with_quoted_token_clipped(e.what());
        std::size_t byte = e.byte;
        if (string) {
            description = with_string_ellipsis(std::move(description), *string);
            if (byte > string->cut) byte += string->dropped;
        }
        if (numbers) byte = numbers->original_offset(byte);
        return with_column_moved(std::move(description), byte - e.byte);
    } catch (const nlohmann::json::exception& e) {
        return with_quoted_token_clipped(e.what());
    }
    return std::nullopt;
}

}  // namespace

ParsedRequest parse_request(std::string_view text) {
    ParsedRequest out;
    if (nesting_depth(text) > max_request_depth) {
        out.error = "arrays and objects nest deeper than " + std::to_string(max_request_depth) + " levels";
        return out;
    }
    // The reader takes a NUL byte for the end of its input and would accept a value followed by
    // one and by anything at all. No JSON text holds a NUL byte, raw or as white space.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        out.error = "a NUL byte at column " + std::to_string(nul + 1) + " is not JSON";
        return out;
    }
    if (auto error = error_read_shortened(text)) {
        out.error = std::move(*error);
        return out;
    }
    try {
        out.value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        out.error = with_quoted_token_clipped(e.what());
    }
    return out;
}

}  // namespace orvella::helper
