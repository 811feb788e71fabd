// Line framing, text checks, request parsing and the line format of replies.
#include "helper/json_line.h"
#include "helper/line_splitter.h"
#include "helper/quoted_token.h"
#include "helper/request_parse.h"
#include "orvella/text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace orvella::helper {
namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks, bool with_finish = true) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const auto& chunk : chunks)
        splitter.feed(chunk, [&](std::string_view line) {
            lines.emplace_back(line);
            return true;
        });
    if (with_finish)
        if (auto last = splitter.finish()) lines.push_back(*last);
    return lines;
}

// A figure of this process's /proc status in kB, or -1.
long status_kb(const char* key) {
    char text[8192];
    const int file = ::open("/proc/self/status", O_RDONLY);
    const ssize_t length = file < 0 ? -1 : ::read(file, text, sizeof text - 1);
    if (file >= 0) ::close(file);
    text[length > 0 ? length : 0] = '\0';
    const char* at = std::strstr(text, key);
    return at == nullptr ? -1 : std::atol(at + std::strlen(key));
}

// How far the peak resident memory rises above the resident memory while fn runs, in kB, or -1.
// It runs in a child process, so that what this process holds and freed before does not count.
long peak_memory_rise_kb(const std::function<void()>& fn) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return -1;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::malloc_trim(0);  // free memory taken again is to count as taken
        const int peak = ::open("/proc/self/clear_refs", O_WRONLY);  // the peak restarts from here
        const bool reset = peak >= 0 && ::write(peak, "5", 1) == 1;
        const long before = status_kb("VmRSS:");
        fn();
        const long rise = reset && before >= 0 ? status_kb("VmHWM:") - before : -1;
        (void)!::write(pipe_ends[1], &rise, sizeof rise);
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    long rise = -1;
    if (child < 0 || ::read(pipe_ends[0], &rise, sizeof rise) != sizeof rise) rise = -1;
    ::close(pipe_ends[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return rise;
}

TEST(LineSplitter, CutsAtLineFeedsAndDropsOneCarriageReturnBeforeThem) {
    EXPECT_EQ(split({"a\nb\r\nc\r\r\n\n"}), (std::vector<std::string>{"a", "b", "c\r", ""}));
}

TEST(LineSplitter, KeepsALastLineWithoutLineFeed) {
    EXPECT_EQ(split({"a\nlast"}), (std::vector<std::string>{"a", "last"}));
    EXPECT_EQ(split({"a\n"}), (std::vector<std::string>{"a"}));
    EXPECT_EQ(split({""}), (std::vector<std::string>{}));
}

TEST(LineSplitter, JoinsLinesThatArriveInPieces) {
    EXPECT_EQ(split({"{\"op\":", "\"ping\"}\r", "\n{", "}\n"}), (std::vector<std::string>{"{\"op\":\"ping\"}", "{}"}));
}

TEST(LineSplitter, StopsWhenTheCallbackSaysSo) {
    LineSplitter splitter;
    int calls = 0;
    EXPECT_FALSE(splitter.feed("a\nb\nc\n", [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

// Lines longer than the limit are dropped up to their line feed, each reported once, and the
// lines after them are cut as usual, however the bytes arrive.
TEST(LineSplitter, SkipsLinesLongerThanItsLimit) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        int too_long;
    };
    const Case cases[] = {
        {"at the limit", {"12345\n", "1234\r\n"}, {"12345", "1234"}, 0},
        {"one byte over", {"123456\nok\n"}, {"ok"}, 1},
        {"over within a chunk", {"a\n1234567890\nb\n"}, {"a", "b"}, 1},
        {"over across chunks", {"123", "456", "789", "0\nb", "\n"}, {"b"}, 1},
        {"over then at the limit", {"12", "3456", "78\n12345\n"}, {"12345"}, 1},
        {"two over", {"1234567\n1234567\nc\n"}, {"c"}, 2},
        {"a carriage return counts", {"12345\r\n"}, {}, 1},
        {"an unfinished last line over", {"ok\n1234567"}, {"ok"}, 1},
        {"an unfinished last line at the limit", {"ok\n12345"}, {"ok", "12345"}, 0},
    };
    for (const auto& c : cases) {
        LineSplitter splitter(5);
        std::vector<std::string> lines;
        int too_long = 0;
        for (const auto& chunk : c.chunks) {
            EXPECT_TRUE(splitter.feed(
                chunk,
                [&](std::string_view line) {
                    lines.emplace_back(line);
                    return true;
                },
                [&] { ++too_long; }));
        }
        if (auto last = splitter.finish()) lines.push_back(*last);
        EXPECT_EQ(lines, c.lines) << c.what;
        EXPECT_EQ(too_long, c.too_long) << c.what;
    }
}

TEST(Utf8, AcceptsWellFormedAndRefusesMalformedText) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9", true},  // é € 🎹
        {"\xC3", false},                                 // cut short
        {"\xC0\xAF", false},                             // overlong
        {"\xED\xA0\x80", false},                         // surrogate
        {"\xF4\x90\x80\x80", false},                     // past U+10FFFF
        {"\xFF", false},
        {"\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(text::trim_white_space(" \t\r\x0B\x0C{}\n "), "{}");
    // no-break space, ideographic space, line separator, next line
    EXPECT_EQ(text::trim_white_space("\xC2\xA0\xE3\x80\x80{\"a\": 1}\xE2\x80\xA8\xC2\x85"), "{\"a\": 1}");
    EXPECT_EQ(text::trim_white_space("a \xC2\xA0 b"), "a \xC2\xA0 b");
    EXPECT_EQ(text::trim_white_space("\xE2\x80\x8B{}"), "\xE2\x80\x8B{}");  // zero width space is not white space
    EXPECT_EQ(text::trim_white_space(" \xC2\xA0 "), "");
}

TEST(RequestParse, ReadsExactlyOneValue) {
    EXPECT_TRUE(parse_request(R"({"op":"ping"})").value);
    EXPECT_TRUE(parse_request("[1, 2]\t\r\n ").value);
    EXPECT_TRUE(parse_request("5").value);

    const auto trailing = parse_request(R"({"op":"ping"} x)");
    EXPECT_FALSE(trailing.value);
    EXPECT_FALSE(trailing.error.empty());
    EXPECT_FALSE(parse_request(R"({"op":"ping"}{})").value);
    EXPECT_FALSE(parse_request("{bad").value);
}

// A NUL byte can be neither inside a JSON text nor white space after one, so a value followed
// by one and by anything else is not one JSON value.
TEST(RequestParse, RefusesAValueFollowedByANulByte) {
    using namespace std::string_literals;
    for (const std::string& text : {"{\"op\":\"ping\"}\0 trailing"s, "5\0"s, "[1]\0]"s, "\0"s}) {
        const auto parsed = parse_request(text);
        EXPECT_FALSE(parsed.value) << parsed.value->dump();
        EXPECT_FALSE(parsed.error.empty());
    }
}

TEST(RequestParse, RefusesNestingDeeperThanTheLimit) {
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_TRUE(parse_request(nested(max_request_depth)).value);
    const auto too_deep = parse_request(nested(max_request_depth + 1));
    EXPECT_FALSE(too_deep.value);
    EXPECT_NE(too_deep.error.find("nest deeper"), std::string::npos);
    EXPECT_FALSE(parse_request(std::string(1'000'000, '{')).value);
    // Brackets inside strings do not count.
    EXPECT_TRUE(parse_request("\"" + std::string(10'000, '[') + "\\\"\"").value);
}

// The reader quotes the token it failed in, and a token can be as long as the line. A long one
// is cut to a few hundred bytes; the description keeps the reader's own text up to the quote
// (the column included) and, for a string, the bytes it failed at and what it expected. Reading
// such a line costs no more memory than reading a readable line of the same length.
TEST(RequestParse, QuotesAFewHundredBytesOfALongTokenItFailedIn) {
    const std::string as(1 << 20, 'a');
    const std::string zeros(1 << 20, '0');
    const std::string half_zeros(1 << 19, '0');
    std::string accented;
    for (int i = 0; i < (1 << 19); ++i) accented += "\xC3\xA9";
    struct Case {
        std::string text;
        std::string end;  // what the description ends with; empty: it is the reader's own, clipped
    };
    const std::vector<Case> cases = {
        {R"({"op":"ping","id":")" + as, "a...'"},  // no closing quote
        {R"({"op":")" + as + "\x01\"}", "a...<U+0001>'"},
        {"[\"" + accented + "\\x\"]", "\xC3\xA9...\\x'"},
        {"{\"" + as + "\\uD800\\u0041\": 1}", "a...\\uD800\\u0041'; expected string literal"},
        {"[\"" + as + "\\uDC00\"]", "a...\\uDC00'"},
        {"1" + zeros, "...'"},  // too large for a double
        {"-" + std::string(1 << 20, '1') + ".", "...'"},
        {"[1e" + std::string(1 << 20, '9') + "]", ""},
        {R"({"op":"ping","id":1 0.)" + zeros + "1}", ""},  // a number where none may stand
        {R"({"a":0.)" + half_zeros + R"(1,"b":-1)" + half_zeros + "e+x}", ""},  // read past a long number
        {"[0." + half_zeros + "1,\"" + as.substr(half_zeros.size()) + "\x01\"]", "a...<U+0001>'"},
        {"[0." + std::string(2000, '0') + "17976931348623159e2309]", ""},  // just too large
    };
    const std::string readable = "[\"" + std::string(as.size() + 100, 'a') + "\"]";
    const long readable_rise = peak_memory_rise_kb([&] { (void)parse_request(readable); });
    ASSERT_GT(readable_rise, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end.empty() ? c.text.substr(0, 40) : c.end);
        ASSERT_LE(c.text.size(), readable.size());
        std::string original;
        try {
            const nlohmann::json read = nlohmann::json::parse(c.text);
            ADD_FAILURE() << read.dump().substr(0, 100);
        } catch (const nlohmann::json::exception& e) {
            original = e.what();
        }
        ASSERT_FALSE(original.empty());
        const auto parsed = parse_request(c.text);
        ASSERT_FALSE(parsed.value);
        EXPECT_LT(parsed.error.size(), 1000u) << parsed.error.substr(0, 1000);
        EXPECT_LE(peak_memory_rise_kb([&] { (void)parse_request(c.text); }), readable_rise);
        if (c.end.empty()) {
            EXPECT_EQ(parsed.error, with_quoted_token_clipped(original));
            continue;
        }
        const std::size_t quote = original.find('\'');
        ASSERT_NE(quote, std::string::npos);
        EXPECT_EQ(parsed.error.substr(0, quote + 1), original.substr(0, quote + 1));
        EXPECT_NE(parsed.error.find("..."), std::string::npos) << parsed.error;
        EXPECT_TRUE(parsed.error.ends_with(c.end)) << parsed.error;
    }
    // A short token is quoted whole; a long string or number that reads is read.
    EXPECT_EQ(parse_request("[\"ab\\x\", \"" + as + "\"]").error,
              "[json.exception.parse_error.101] parse error at line 1, column 6: syntax error while parsing value - "
              "invalid string: forbidden character after backslash; last read: '\"ab\\x'");
    EXPECT_EQ(parse_request("[\"" + as + "\"]").value, nlohmann::json::array({as}));
    const std::string numbers = "[0." + zeros + "1, 1." + zeros + ", -" + std::string(300, '9') + "." + zeros + ", 0." +
                                std::string(2000, '0') + "17976931348623157e2309]";
    EXPECT_EQ(parse_request(numbers).value,
              nlohmann::json::array({0.0, 1.0, -1e300, std::numeric_limits<double>::max()}));
}

TEST(JsonLine, WritesCompactSortedMembersAtEveryDepth) {
    const auto value = nlohmann::json::parse(R"({"re": {"z": [ {"b": 1, "a": 2} ], "B": null}, "ok": true, "error": "x"})");
    EXPECT_EQ(to_json_line(value), R"({"error":"x","ok":true,"re":{"B":null,"z":[{"a":2,"b":1}]}})"
                                   "\n");
}

TEST(JsonLine, OrdersKeysByTheirBytes) {
    nlohmann::json value;
    value["\xC3\xA9"] = 1;  // é sorts after every ASCII key
    value["b"] = 2;
    value["B"] = 3;
    value["a"] = 4;
    EXPECT_EQ(to_json_text(value), "{\"B\":3,\"a\":4,\"b\":2,\"\xC3\xA9\":1}");
}

TEST(JsonLine, WritesNonFiniteNumbersAsNullAndFloatsThatReadBack) {
    nlohmann::json value = {{"inf", std::numeric_limits<double>::infinity()},
                            {"nan", std::nan("")},
                            {"x", 0.1},
                            {"y", -1e300}};
    const std::string text = to_json_text(value);
    EXPECT_NE(text.find("\"inf\":null"), std::string::npos);
    EXPECT_NE(text.find("\"nan\":null"), std::string::npos);
    const auto back = nlohmann::json::parse(text);
    EXPECT_EQ(back["x"].get<double>(), 0.1);
    EXPECT_EQ(back["y"].get<double>(), -1e300);
}

TEST(JsonLine, ReplacesBytesThatAreNotUtf8InsteadOfFailing) {
    const nlohmann::json value = {{"name", std::string("bad \xFF name")}};
    const std::string text = to_json_text(value);
    EXPECT_TRUE(nlohmann::json::accept(text));
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace orvella::helper
