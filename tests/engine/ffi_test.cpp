/*
 * Exercises the engine's exported C interface from outside. ov_insert_new builds an insert from a
 * kind name, block size and sample rate; when it refuses, it returns null and leaves a message
 * that ov_last_error reads back, and that message is kept separately for each thread. The other
 * calls answer bad arguments with status codes and leave that message untouched. Each insert is
 * owned through Handle, which releases it when the test ends. The text helpers for number
 * formatting and UTF-8 checking are tested directly, and the shared library's dynamic symbols are
 * checked so that nothing outside the ov_ prefix is exported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio_path_probe.h"
#include "orvella.h"
#include "orvella/text.h"

namespace {

// Non-finite inputs that rates and parameter values must refuse, each with its own spelling in the
// messages.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The message left after an allocation fails inside ov_insert_new.
constexpr const char* kInternal =
    "an internal error occurred; the operation was abandoned and the engine should be reloaded";

// Frees on scope exit even when an ASSERT returns early; ov_insert_free accepts null, so wrapping
// a failed ov_insert_new is harmless.
struct Handle {
    OvInsert* p;
    explicit Handle(OvInsert* h) : p(h) {}
    ~Handle() { ov_insert_free(p); }
};

TEST(ExportedInsert, BuildsTheTunerAndPassesAudio) {
    Handle h(ov_insert_new("tuner", 512, 44100.0));
    ASSERT_NE(h.p, nullptr) << ov_last_error();
    // The tuner adds no latency and hands the samples back unchanged.
    EXPECT_EQ(ov_insert_latency(h.p), 0u);
    std::vector<float> left{0.1f, -0.2f, 0.3f}, right{0.5f, 0.6f, -0.7f};
    EXPECT_EQ(ov_insert_process(h.p, left.data(), right.data(), 3), 0);
    EXPECT_EQ(left[2], 0.3f);
    EXPECT_EQ(right[2], -0.7f);
    ov_insert_reset(h.p);
}

// Accepted rates run from 8000 to 768000 Hz inclusive, so 7999.999 and 768000.0001 are just
// outside. The refused value is printed with number_text.
TEST(ExportedInsert, RateMessages) {
    const struct {
        double rate;
        const char* message;
    } refused[] = {
        {7999.999, "7999.999 Hz is not a sample rate"},
        {768000.0001, "768000.0001 Hz is not a sample rate"},
        {5000.0, "5000 Hz is not a sample rate"},
        {1000000.0, "1000000 Hz is not a sample rate"},
        {100.25, "100.25 Hz is not a sample rate"},
        {0.0, "0 Hz is not a sample rate"},
        {-44100.0, "-44100 Hz is not a sample rate"},
        {1e300, nullptr},  // written out in full, no exponent
        {kNaN, "NaN Hz is not a sample rate"},
        {kInf, "inf Hz is not a sample rate"},
        {-kInf, "-inf Hz is not a sample rate"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(ov_insert_new("tuner", 512, c.rate), nullptr);
        const std::string message = ov_last_error();
        // A null message marks the case too long to write inline: 1e300 prints as a 1 followed by
        // 300 zeros.
        if (c.message) {
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_EQ(message, "1" + std::string(300, '0') + " Hz is not a sample rate");
        }
    }
    // Both ends of the range are accepted.
    for (double rate : {8000.0, 768000.0}) {
        Handle h(ov_insert_new("tuner", 512, rate));
        EXPECT_NE(h.p, nullptr) << rate;
    }
}

TEST(ExportedInsert, KindMessages) {
    EXPECT_EQ(ov_insert_new(nullptr, 512, 44100.0), nullptr);
    EXPECT_STREQ(ov_last_error(), "no effect kind");
    // This name gets the same message as null, not the quoted-name form.
    EXPECT_EQ(ov_insert_new("\xff\xfe", 512, 44100.0), nullptr);
    EXPECT_STREQ(ov_last_error(), "no effect kind");
    EXPECT_EQ(ov_insert_new("Reverb!", 512, 44100.0), nullptr);
    EXPECT_STREQ(ov_last_error(), "\"Reverb!\" is not an effect this engine runs");
    // An empty name is quoted like any other unknown kind, unlike null.
    EXPECT_EQ(ov_insert_new("", 512, 44100.0), nullptr);
    EXPECT_STREQ(ov_last_error(), "\"\" is not an effect this engine runs");
    // The kind is checked before the rate.
    EXPECT_EQ(ov_insert_new(nullptr, 512, kNaN), nullptr);
    EXPECT_STREQ(ov_last_error(), "no effect kind");
}

// Null handles, buffers or keys, non-finite values and a malformed key all give -1. The
// well-formed key the tuner lacks gives -6. None of these replaces the earlier message.
TEST(ExportedInsert, ArgumentStatusesLeaveTheLastErrorAlone) {
    EXPECT_EQ(ov_insert_new("nothing-here", 512, 44100.0), nullptr);
    const std::string before = ov_last_error();

    Handle h(ov_insert_new("tuner", 64, 48000.0));
    ASSERT_NE(h.p, nullptr);
    float samples[4] = {};
    EXPECT_EQ(ov_insert_process(nullptr, samples, samples, 4), -1);
    EXPECT_EQ(ov_insert_process(h.p, nullptr, samples, 4), -1);
    EXPECT_EQ(ov_insert_set_param(nullptr, "gain", 1.0), -1);
    EXPECT_EQ(ov_insert_set_param(h.p, nullptr, 1.0), -1);
    EXPECT_EQ(ov_insert_set_param(h.p, "gain", kNaN), -1);
    EXPECT_EQ(ov_insert_set_param(h.p, "gain", -kInf), -1);
    EXPECT_EQ(ov_insert_set_param(h.p, "ga\xc0\xafin", 1.0), -1);
    EXPECT_EQ(ov_insert_set_param(h.p, "gain", 1.0), -6);
    EXPECT_EQ(ov_last_error(), before);
}

TEST(ExportedInsert, NullHandlesAreIgnored) {
    ov_insert_free(nullptr);
    ov_insert_reset(nullptr);
    EXPECT_EQ(ov_insert_latency(nullptr), 0u);
}

TEST(ExportedInsert, ZeroFramesAndMonoTouchOnlyWhatTheyShould) {
    // A block of 0 is taken as 1, and processing is not limited to one block's frames.
    Handle h(ov_insert_new("tuner", 0, 48000.0));  // block of 1
    ASSERT_NE(h.p, nullptr);
    float left[5000], right[5000];
    for (int i = 0; i < 5000; ++i) left[i] = right[i] = float(i);
    // Zero frames does nothing; a null right channel processes the left alone.
    EXPECT_EQ(ov_insert_process(h.p, left, right, 0), 0);
    EXPECT_EQ(ov_insert_process(h.p, left, nullptr, 5000), 0);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(left[i], float(i));

    // The block is capped at 65536, yet 200000 frames still pass in one call.
    Handle big(ov_insert_new("tuner", 100000, 48000.0));  // block of 65536
    ASSERT_NE(big.p, nullptr);
    std::vector<float> long_left(200000, 0.5f);
    EXPECT_EQ(ov_insert_process(big.p, long_left.data(), nullptr, uint32_t(long_left.size())), 0);
    EXPECT_EQ(long_left.back(), 0.5f);
}

// A new thread starts with an empty message, and its failures do not reach this thread's message.
TEST(ExportedInsert, LastErrorIsPerThread) {
    EXPECT_EQ(ov_insert_new("mine", 512, 44100.0), nullptr);
    std::string other_before, other_after;
    std::thread([&] {
        other_before = ov_last_error();
        ov_insert_new("theirs", 512, 44100.0);
        other_after = ov_last_error();
    }).join();
    EXPECT_EQ(other_before, "");
    EXPECT_EQ(other_after, "\"theirs\" is not an effect this engine runs");
    EXPECT_STREQ(ov_last_error(), "\"mine\" is not an effect this engine runs");
}

TEST(ExportedInsert, AllocationFailureBecomesTheInternalError) {
    OvInsert* h = nullptr;
    {
        // Allocations fail only while this object is alive, so the build after the scope runs
        // normally.
        orvella::test::FailingAllocations failing;
        h = ov_insert_new("tuner", 512, 44100.0);
    }
    EXPECT_EQ(h, nullptr);
    EXPECT_STREQ(ov_last_error(), kInternal);
    // The engine still works afterwards.
    Handle ok(ov_insert_new("tuner", 512, 44100.0));
    EXPECT_NE(ok.p, nullptr);
}

// number_text writes the shortest digits that parse back to the same double, never with an
// exponent, and keeps the sign of -0.
TEST(NumberText, ShortestRoundTripWithoutExponent) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {44100.0, "44100"}, {100.25, "100.25"}, {0.1, "0.1"}, {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"}, {-0.5, "-0.5"}, {0.0, "0"}, {-0.0, "-0"}, {123456.789, "123456.789"}, {kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(orvella::text::number_text(c.value), c.text);
    // Values that need many digits, including the smallest subnormal and the largest double, must
    // survive strtod unchanged.
    for (double v : {1.0 / 3.0, 7999.999, 768000.0001, 5e-324, 1.7976931348623157e308}) {
        EXPECT_EQ(std::strtod(orvella::text::number_text(v).c_str(), nullptr), v);
    }
}

TEST(Utf8, AcceptsWellFormedAndRefusesTheRest) {
    using orvella::text::is_valid_utf8;
    for (const char* ok : {"", "eq", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb8", "\xf4\x8f\xbf\xbf"})
        EXPECT_TRUE(is_valid_utf8(ok)) << ok;
    for (const char* bad : {"\x80", "\xc0\xaf", "\xc3", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff",
                            "\xe2\x82"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(SharedLibrary, ExportsOnlyTheOvFunctions) {
    // Lists only the defined dynamic symbols, one name per line. The path is quoted so that spaces
    // survive the shell.
    const std::string command = std::string("nm -D --defined-only --format=just-symbols '") + ORVELLA_SHARED_LIB + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (!s.empty()) symbols.insert(s);
    }
    // A non-zero status means nm failed, so an empty set would prove nothing.
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected{"ov_insert_new",     "ov_insert_free",  "ov_insert_latency",
                                         "ov_insert_process", "ov_insert_reset", "ov_insert_set_param",
                                         "ov_last_error"};
    std::set<std::string> ov_symbols, others;
    // rfind from position 0 is a prefix test.
    for (const auto& s : symbols) (s.rfind("ov_", 0) == 0 ? ov_symbols : others).insert(s);
    // gtest evaluates the streamed message only on failure, so *others.begin() is never reached on
    // an empty set.
    EXPECT_TRUE(others.empty()) << "unexpected export: " << *others.begin();
    // Later subsystems add their own ov_ functions; these must always be there.
    for (const auto& s : expected) EXPECT_TRUE(ov_symbols.count(s)) << s;
}

}  // namespace
