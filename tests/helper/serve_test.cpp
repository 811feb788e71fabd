// Serve mode through a real helper process: framing, replies, ordering, shutdown.
#include "helper_process.h"
#include "orvella/text.h"
#include "xvfb_server.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace orvella::test {
namespace {

using nlohmann::json;

// The reply text is built with the helper process's real pid and members in sorted order. re is
// raw JSON text, inserted as given.
std::string ping_reply(const HelperProcess& helper, const std::string& re) {
    return R"({"ok":true,"pid":)" + std::to_string(helper.pid()) + R"(,"re":)" + re + "}";
}

// A helper without a display, as on a build machine.
HelperOptions headless() { return HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}}; }

// write sends raw bytes, here a line ended by a carriage return and a line feed, where send_line
// would frame the line itself.
TEST(HelperServe, AnswersPingEndedByCarriageReturnAndLineFeed) {
    HelperProcess helper(headless());
    helper.write("{\"op\":\"ping\",\"id\":7}\r\n");
    ASSERT_TRUE(helper.wait_output_lines(1));
    EXPECT_EQ(helper.output_lines()[0], ping_reply(helper, "7"));
}

TEST(HelperServe, EchoesTheIdUnchangedWithMembersSorted) {
    HelperProcess helper(headless());
    const std::vector<std::pair<std::string, std::string>> ids = {
        {"\"text\"", "\"text\""},
        {R"({"z":1,"a":{"y":[true,{"d":null,"c":2}],"b":"\u00e9"}})", R"({"a":{"b":"é","y":[true,{"c":2,"d":null}]},"z":1})"},
        {"[1,[2,[3]]]", "[1,[2,[3]]]"},
        {"1.5", "1.5"},
        {"-0.25", "-0.25"},
        {"18446744073709551615", "18446744073709551615"},
        {"false", "false"},
        {"null", "null"},
    };
    for (const auto& [id, echoed] : ids) {
        helper.send_line(R"({"op":"ping","id":)" + id + "}");
    }
    helper.send_line(R"({"op":"ping"})");
    // Every request is sent before waiting, and the count includes the final ping without an id.
    ASSERT_TRUE(helper.wait_output_lines(ids.size() + 1));
    const auto lines = helper.output_lines();
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(lines[i], ping_reply(helper, ids[i].second));
    EXPECT_EQ(lines.back(), ping_reply(helper, "null"));
}

TEST(HelperServe, ErrorRepliesOnTheWire) {
    HelperProcess helper(headless());
    // The string "1" does not count as an instance, so it reads as 0. close of the missing
    // instance 9 still succeeds, and the bare 42 gets the "no instance 0" error.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"op":"params","id":1})", R"({"error":"no instance 0 in this helper","ok":false,"re":1})"},
        {R"({"op":"anything","instance":1,"id":2})", R"({"error":"no instance 1 in this helper","ok":false,"re":2})"},
        {R"({"op":"save-state","instance":"1","id":3})", R"({"error":"no instance 0 in this helper","ok":false,"re":3})"},
        {R"({"op":"open","id":4})", R"({"error":"open needs a format","ok":false,"re":4})"},
        {R"({"op":"close","instance":9,"id":5})", R"({"ok":true,"re":5})"},
        {R"(42)", R"({"error":"no instance 0 in this helper","ok":false,"re":null})"},
    };
    for (const auto& [request, reply] : cases) helper.send_line(request);
    ASSERT_TRUE(helper.wait_output_lines(cases.size()));
    const auto lines = helper.output_lines();
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[i], cases[i].second) << cases[i].first;
}

TEST(HelperServe, SkipsBlankLinesAndReportsUnreadableOnesWithoutReplying) {
    HelperProcess helper(headless());
    // The blank lines get no reply. "{nope" and the ping with trailing text are unreadable and get
    // none either. Id 2, wrapped in Unicode white space, is trimmed and answered.
    helper.write("   \n\t\r\n");
    helper.write("{nope\n");
    helper.write("{\"op\":\"ping\",\"id\":1} trailing\n");
    helper.write("\xC2\xA0\xE3\x80\x80{\"op\":\"ping\",\"id\":2}\xE2\x80\xA8\n");
    helper.write("{\"op\":\"ping\",\"id\":3}\n");
    ASSERT_TRUE(helper.wait_output_lines(2));
    EXPECT_EQ(helper.output_lines(), (std::vector<std::string>{ping_reply(helper, "2"), ping_reply(helper, "3")}));
    // Input is closed, and the streams must be closed too before stderr is read in full and the
    // replies recounted.
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
    ASSERT_TRUE(helper.wait_streams_closed());
    EXPECT_EQ(helper.output_lines().size(), 2u);
    const std::string errors = helper.error_text();
    const std::string prefix = "orvella-plugin-helper: unreadable request: ";
    std::size_t count = 0;
    for (std::size_t at = 0; (at = errors.find(prefix, at)) != std::string::npos; at += prefix.size()) ++count;
    EXPECT_EQ(count, 2u) << errors;
    // rfind with position 0 matches only at the very start, so nothing comes before the first
    // diagnostic on stderr.
    EXPECT_EQ(errors.rfind(prefix, 0), 0u) << errors;
}

// The parser's message quotes the bytes it stopped in, here the first byte of a euro sign: the
// diagnostic line stays valid UTF-8.
TEST(HelperServe, UnreadableLineDiagnosticIsValidUtf8) {
    HelperProcess helper(headless());
    // The parser stops inside "tru" followed by a multi-byte character. The quoted bytes must not
    // cut that character into invalid UTF-8.
    helper.send_line("{\"op\":tru\u20ac}");
    EXPECT_TRUE(helper.wait_error_contains("unreadable request: "));
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
    ASSERT_TRUE(helper.wait_streams_closed());
    const std::string errors = helper.error_text();
    EXPECT_NE(errors.find("unreadable request: "), std::string::npos) << errors;
    EXPECT_TRUE(text::is_valid_utf8(errors)) << errors;
}

TEST(HelperServe, DeepNestingIsUnreadableAndTheHelperGoesOn) {
    HelperProcess helper(headless());
    // 200,000 unclosed brackets are refused as too deep, while an id nested 200 deep is still read
    // and echoed. Only the second line gets a reply.
    const std::string deep(200'000, '[');
    helper.send_line(R"({"op":"ping","id":)" + deep + "}");
    const std::string allowed_id = std::string(200, '[') + std::string(200, ']');
    helper.send_line(R"({"op":"ping","id":)" + allowed_id + "}");
    ASSERT_TRUE(helper.wait_output_lines(1));
    EXPECT_EQ(helper.output_lines()[0], ping_reply(helper, allowed_id));
    EXPECT_TRUE(helper.wait_error_contains("unreadable request: "));
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
}

TEST(HelperServe, AnswersABurstInArrivalOrder) {
    HelperProcess helper(headless());
    // 2000 pings in one write must come back one for one, in the order they were sent.
    constexpr int count = 2000;
    std::string burst;
    for (int i = 0; i < count; ++i) burst += R"({"op":"ping","id":)" + std::to_string(i) + "}\n";
    ASSERT_TRUE(helper.write(burst));
    ASSERT_TRUE(helper.wait_output_lines(count));
    const auto lines = helper.output_lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(lines[i], ping_reply(helper, std::to_string(i)));
}

TEST(HelperServe, AnswersEverythingQueuedAtTheEndOfInputThenExits) {
    HelperProcess helper(headless());
    constexpr int count = 2000;
    std::string burst;
    for (int i = 0; i < count; ++i) burst += R"({"op":"ping","id":)" + std::to_string(i) + "}\n";
    // This last request has no line feed and is still answered at end of input. An empty
    // partial_output shows the last reply ended with its line feed.
    burst += R"({"op":"ping","id":"last"})";  // no line feed before the end
    ASSERT_TRUE(helper.write(burst));
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
    ASSERT_TRUE(helper.wait_output_closed());
    const auto lines = helper.output_lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count + 1));
    for (int i = 0; i < count; ++i) ASSERT_EQ(lines[i], ping_reply(helper, std::to_string(i)));
    EXPECT_EQ(lines.back(), ping_reply(helper, "\"last\""));
    EXPECT_EQ(helper.partial_output(), "");
}

TEST(HelperServe, ALineThatIsNotUtf8EndsTheHelper) {
    HelperProcess helper(headless());
    // Input stays open. After answering id 1, the invalid UTF-8 in the second line ends the
    // helper, and id 2 is never answered.
    helper.write("{\"op\":\"ping\",\"id\":1}\n{\"op\":\"ping\",\"id\":\"\xFF\"}\n{\"op\":\"ping\",\"id\":2}\n");
    EXPECT_EQ(helper.wait_exit(), 0);  // input stays open: the helper ends by itself
    ASSERT_TRUE(helper.wait_output_closed());
    EXPECT_EQ(helper.output_lines(), (std::vector<std::string>{ping_reply(helper, "1")}));
    ASSERT_TRUE(helper.wait_streams_closed());
    EXPECT_EQ(helper.error_text(), "orvella-plugin-helper: a request line is not valid UTF-8; no further requests are "
                                   "read and the helper shuts down\n");
}

// The resident memory of a process in kB, from /proc.
std::uint64_t resident_kb(pid_t pid) {
    // Answers 0 when the status cannot be read or has no VmRSS line; the caller asserts it is
    // above 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
    }
    return 0;
}

// A host may send one very long line (a large saved state); the reader must give back the
// memory it took to hold it instead of keeping it for the rest of the helper's life.
TEST(HelperServe, GivesBackTheMemoryOfALongLine) {
    // Under AddressSanitizer freed memory waits in a quarantine before it goes back; here it
    // must go back at once for the figure to mean anything. Other builds ignore the setting.
    HelperOptions options = headless();
    // Appends to any ASAN_OPTIONS already set, so those settings still apply.
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    options.set_env.emplace_back("ASAN_OPTIONS",
                                 std::string(asan_options ? asan_options : "") + ":quarantine_size_mb=0");
    HelperProcess helper(options);
    // The first ping makes sure the helper has started, so the baseline is taken after startup.
    ASSERT_TRUE(helper.request({{"op", "ping"}}));
    const std::uint64_t before = resident_kb(helper.pid());
    ASSERT_GT(before, 0u);
    // 64 MiB in pieces of 1 MiB: a line the reader holds whole, then finds unreadable.
    const std::string piece(1 << 20, 'x');
    // 64 writes of 1 MiB with no line feed, so the reader must hold the whole line until the final
    // "\n" ends it. The ping after it gets 120 s to get through that line.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(helper.write(piece));
    ASSERT_TRUE(helper.write("\n"));
    ASSERT_TRUE(helper.request({{"op", "ping"}}, std::chrono::seconds(120)));
    // Resident memory must end up less than 32 MiB above the baseline, half the line's size.
    EXPECT_LT(resident_kb(helper.pid()), before + 32 * 1024) << "kB resident before the line: " << before;
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
}

TEST(HelperServe, SurvivesAHostThatStoppedReading) {
    HelperProcess helper(headless());
    ASSERT_TRUE(helper.request({{"op", "ping"}}));
    // The host stops reading, so the 50 replies go to a pipe with no reader.
    helper.close_output();
    for (int i = 0; i < 50; ++i) helper.send_line(R"({"op":"ping","id":1})");
    helper.close_input();
    // 128 + SIGPIPE is how the failure message spells an exit through that signal.
    EXPECT_EQ(helper.wait_exit(), 0) << "a write to a closed pipe must not end the helper with SIGPIPE ("
                                     << 128 + SIGPIPE << ")";
}

TEST(HelperServe, RunsHeadlessWhenTheDisplayCannotBeOpened) {
    // The display is one the helper cannot open; a ping must still be answered.
    HelperProcess helper(HelperOptions{{}, {{"DISPLAY", ":31999"}}, {}, {}});
    const auto reply = helper.request({{"op", "ping"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["ok"], true);
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
}

TEST(HelperServe, RunsOnARealDisplay) {
    // Skipped where Xvfb cannot start. Each of the 20 replies must carry the helper's pid, and
    // nothing may be written to stderr.
    auto xvfb = XvfbServer::start();
    if (!xvfb) GTEST_SKIP() << "Xvfb is not available";
    HelperProcess helper(HelperOptions{{}, {{"DISPLAY", xvfb->display()}}, {}, {}});
    for (int i = 0; i < 20; ++i) {
        const auto reply = helper.request({{"op", "ping"}});
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["pid"], helper.pid());
    }
    helper.close_input();
    EXPECT_EQ(helper.wait_exit(), 0);
    EXPECT_EQ(helper.error_text(), "");
}

}  // namespace
}  // namespace orvella::test
