// The texts of VST3 records: 8-bit and UTF-16 fields, class ids, instrument categories.

#include <gtest/gtest.h>

#include "orvella/plugin_host/vst3/module.h"
#include "orvella/plugin_host/vst3/text.h"

namespace orvella {
namespace {

// Each case pairs a category text with the expected answer. Matching is case-insensitive on whole
// '|'-separated fields with no trimming, so a blank before the word, a longer word or an empty
// text gives false.
TEST(Vst3Text, InstrumentSubCategories) {
    const std::pair<const char*, bool> cases[] = {
        {"Instrument|Synth", true}, {"Fx|instrument", true}, {"INSTRUMENT", true},   {"Instruments", false},
        {"Synth Instrument", false}, {"", false},            {"Fx| Instrument", false}, {"|instrument|", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Vst3Class::is_instrument(text), expected) << text;
}

TEST(Vst3Text, ClassIdsAreUpperCaseHexInStoredOrder) {
    // Bytes are spelled in array order as two upper-case digits each, so 0x0A gives "0A" and 0xbc
    // gives "BC".
    const std::uint8_t bytes[16] = {0x0A, 0xFF, 0x00, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xbc};
    EXPECT_EQ(cid_to_hex(bytes), "0AFF00100102030405060708090A0BBC");
}

TEST(Vst3Text, EightBitFieldsReadToTheirZeroOrWhole) {
    char name[64];
    std::fill(std::begin(name), std::end(name), 'a');
    EXPECT_EQ(read_chars(name, sizeof name), std::string(64, 'a'));
    // The field ends at its first zero, so the 'x' after it is never read. The byte 0xff is not
    // valid UTF-8 and comes out as the replacement character EF BF BD.
    const char bad[8] = {'Z', 'a', '\xff', 'm', 0, 'x'};
    EXPECT_EQ(read_chars(bad, sizeof bad), "Za\xEF\xBF\xBDm");
}

TEST(Vst3Text, Utf16FieldsDecodePairsAndReplaceLoneSurrogates) {
    vst3::String128 text{};
    // D83C DFB5 is a valid surrogate pair and becomes one four-byte UTF-8 sequence. The lone DC00
    // and the trailing D800, which has no partner, each become EF BF BD.
    const char16_t units[] = {u'G', 0xD83C, 0xDFB5, 0xDC00, u'x', 0xD800};
    std::copy(std::begin(units), std::end(units), text);
    EXPECT_EQ(read_tchars(text), "G\xF0\x9F\x8E\xB5\xEF\xBF\xBDx\xEF\xBF\xBD");
    // A field filled to all 128 units with no zero is read whole.
    std::fill(std::begin(text), std::end(text), u'b');
    EXPECT_EQ(read_tchars(text), std::string(128, 'b'));
    // The reverse direction turns the four-byte UTF-8 sequence back into a surrogate pair.
    EXPECT_EQ(to_utf16("Orvella \xF0\x9F\x8E\xB5"), u"Orvella \U0001F3B5");
}

}  // namespace
}  // namespace orvella
