#include "helper/request_parse.h"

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
    try {
        out.value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        out.error = e.what();
    }
    return out;
}

}  // namespace orvella::helper
