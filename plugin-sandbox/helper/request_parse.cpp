#include "helper/request_parse.h"

#include "helper/long_bad_string.h"
#include "helper/quoted_token.h"

#include <charconv>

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

// The description of the shortened text as the reader would have given it for the original:
// the column moved back by what was left out, and an ellipsis where it was left out.
std::string as_for_the_original(std::string description, std::size_t error_byte, const ShortenedText& shortened) {
    constexpr std::string_view kColumn = ", column ";
    const auto column_at = description.find(kColumn);
    if (error_byte > shortened.cut && column_at != std::string::npos) {
        const std::size_t digits = column_at + kColumn.size();
        std::size_t column = 0;
        const auto [end, error] =
            std::from_chars(description.data() + digits, description.data() + description.size(), column);
        if (error == std::errc()) {
            const auto length = static_cast<std::size_t>(end - (description.data() + digits));
            description.replace(digits, length, std::to_string(column + shortened.dropped));
        }
    }
    const std::string quoted = "last read: '\"" + std::string(shortened.kept);
    if (const auto at = description.find(quoted); at != std::string::npos) {
        description.insert(at + quoted.size(), "...");
    }
    return description;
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
    // A long string that the reader fails in would be copied into its description several times
    // over; the reader is given the same text without the string's middle instead.
    if (auto shortened = shortened_at_long_bad_string(text)) {
        try {
            const nlohmann::json read = nlohmann::json::parse(shortened->text);
            (void)read;
        } catch (const nlohmann::json::parse_error& e) {
            out.error = as_for_the_original(with_quoted_token_clipped(e.what()), e.byte, *shortened);
            return out;
        } catch (const nlohmann::json::exception& e) {
            out.error = with_quoted_token_clipped(e.what());
            return out;
        }
        // Read after all: the original is read below as it is.
    }
    try {
        out.value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        out.error = with_quoted_token_clipped(e.what());
    }
    return out;
}

}  // namespace orvella::helper
