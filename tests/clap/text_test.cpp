#include <gtest/gtest.h>

#include "orvella/text.h"

namespace orvella::text {
namespace {

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(decode_lossy("plain"), "plain");
    EXPECT_EQ(decode_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(decode_lossy("a\xFFz"), "a" + r + "z");
    // A truncated sequence is one replacement; a stray continuation byte is one each.
    EXPECT_EQ(decode_lossy("a\xE2\x82z"), "a" + r + "z");
    EXPECT_EQ(decode_lossy("\x80\x80"), r + r);
    // Encoded surrogates and overlong forms are not UTF-8.
    EXPECT_EQ(decode_lossy("\xED\xA0\x80"), r + r + r);
    EXPECT_EQ(decode_lossy("\xC0\xAF"), r + r);
}

TEST(Text, FixedFieldsStopAtTheirFirstZero) {
    const char field[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(decode_field(field, 4), "abcd");
    const char shorter[4] = {'a', 0, 'c', 'd'};
    EXPECT_EQ(decode_field(shorter, 4), "a");
    EXPECT_EQ(decode_cstr(nullptr), "");
}

TEST(Text, TrimsUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_white_space(" \t 1.00 x \n"), "1.00 x");
    EXPECT_EQ(trim_white_space("\xC2\xA0" "dB\xE3\x80\x80"), "dB");  // no-break space, ideographic space
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero width space is not white space
    EXPECT_EQ(trim_white_space(" \t "), "");
}

TEST(Text, RatesAreShortestDecimals) {
    EXPECT_EQ(number_text(48000.0), "48000");
    EXPECT_EQ(number_text(0.5), "0.5");
    EXPECT_EQ(number_text(44100.1), "44100.1");
    EXPECT_EQ(number_text(-3.0), "-3");
    EXPECT_EQ(number_text(1e20), "100000000000000000000");
    EXPECT_EQ(number_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(number_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(number_text(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
}  // namespace orvella::text
