#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "helper/base64.h"

namespace orvella::helper {
namespace {

std::vector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, WritesTheStandardAlphabetWithPadding) {
    // The test vectors of the Base64 standard, and the two letters past "9".
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(base64_encode(bytes_of(plain)), text);
        EXPECT_EQ(base64_decode(text), bytes_of(plain)) << text;
    }
}

TEST(Base64, EveryByteStringComesBackAndHasOneText) {
    std::mt19937 random(7);
    for (std::size_t size = 0; size < 200; ++size) {
        std::vector<unsigned char> bytes(size);
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        const std::string text = base64_encode(bytes);
        ASSERT_EQ(text.size() % 4, 0u);
        ASSERT_EQ(base64_decode(text), bytes) << size;
    }
    // Each of the 256 one-byte and all two-letter last groups: exactly the written ones decode.
    std::size_t accepted = 0;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (char a : alphabet) {
        for (char b : alphabet) {
            const std::string text = std::string{a, b} + "==";
            if (auto decoded = base64_decode(text)) {
                ++accepted;
                EXPECT_EQ(base64_encode(*decoded), text);
            }
        }
    }
    EXPECT_EQ(accepted, 256u);
}

TEST(Base64, RefusesEveryTextThatIsNotCanonical) {
    const char* const refused[] = {
        "Zm9",        // not a multiple of four
        "Zg",         // padding left out
        "Zg=",        // padding cut short
        "Zh==",       // unused bits set
        "Zm9=",       // unused bits set, one padding character
        "Zg==Zg==",   // padding before the end
        "Z===",       // three padding characters
        "====",       // only padding
        "=Zm9",       // padding first
        "Zm 9",       // white space inside
        "Zm9v\n",     // line break after
        " Zm9v",      // white space before
        "Zm-_",       // the URL-safe letters
        "Zm\xc3\xa9",   // a letter outside ASCII
    };
    for (const char* text : refused) EXPECT_FALSE(base64_decode(text)) << text;
    EXPECT_FALSE(base64_decode(std::string_view("Zm\0v", 4)));  // a NUL byte among the letters
}

}  // namespace
}  // namespace orvella::helper
