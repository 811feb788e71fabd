// The helper's command-line modes, run as real processes.
#include "helper_process.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace orvella::test {
namespace {

// The first argument alone picks the mode and must match exactly, case included; later arguments
// are ignored, so "--version ignored" still prints the version and "bogus serve" fails naming only
// "bogus". Each failing mode exits with status 1 and one line on standard error.
TEST(HelperCommandLine, ModesOtherThanServe) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"--version"}, 0, "0.1.0\n", ""},
        {{"--version", "ignored"}, 0, "0.1.0\n", ""},
        {{"--Version"}, 1, "", "unknown mode: --Version\n"},
        {{"SERVE"}, 1, "", "unknown mode: SERVE\n"},
        {{"serve2"}, 1, "", "unknown mode: serve2\n"},
        {{""}, 1, "", "unknown mode: \n"},
        {{"bogus", "serve"}, 1, "", "unknown mode: bogus\n"},
        {{"probe"}, 1, "", "probe needs a bundle path\n"},
    };
    // The label is the first argument, which is empty for the "" case.
    for (const auto& c : cases) {
        const HelperRun run = run_helper(c.args);
        const std::string label = c.args.front();
        EXPECT_EQ(run.status, c.status) << label;
        EXPECT_EQ(run.out, c.out) << label;
        EXPECT_EQ(run.err, c.err) << label;
    }
}

// Bytes that are not UTF-8 fail the run even when they come after a valid "--version".
TEST(HelperCommandLine, ArgumentsThatAreNotUtf8AreFatal) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"\xFF"}, {"--version", "caf\xE9"}}) {
        const HelperRun run = run_helper(args);
        // The status is checked for a value before it is dereferenced.
        ASSERT_TRUE(run.status);
        EXPECT_NE(*run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("not valid UTF-8"), std::string::npos) << run.err;
    }
}

// A missing bundle is still a successful probe: the failure is reported inside the line, standard
// error stays empty, and the extra argument is ignored.
TEST(HelperCommandLine, ProbeWithAPathPrintsOneLineAndSucceeds) {
    const HelperRun run = run_helper({"probe", "/nowhere/Missing.clap", "ignored"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_FALSE(run.out.empty());
    // Exactly one newline, and it is the last character.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
    const auto line = nlohmann::json::parse(run.out);
    EXPECT_EQ(line["ok"], false);
    EXPECT_TRUE(line["error"].is_string());
    // Members are written in ascending order, so "error" comes before "ok" at the start of the
    // line.
    EXPECT_EQ(run.out.rfind("{\"error\":", 0), 0u);
}

// One ping with id 1 goes in on standard input; the reply's "re" echoes that id, and the end of
// input then ends the helper with status 0.
TEST(HelperCommandLine, NoArgumentAndServeBothServe) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"serve"}, {"serve", "x", "--version"}}) {
        const HelperRun run = run_helper(args, "{\"op\":\"ping\",\"id\":1}\n");
        EXPECT_EQ(run.status, 0);
        const auto reply = nlohmann::json::parse(run.out);
        EXPECT_EQ(reply["ok"], true);
        EXPECT_EQ(reply["re"], 1);
        EXPECT_TRUE(reply["pid"].is_number_unsigned());
    }
}

}  // namespace
}  // namespace orvella::test

namespace orvella::test {
namespace {

// Starts the helper through a shell that closes one of its standard descriptors first.
HelperOptions with_shell(const char* redirection) {
    // The shell's $0 is the helper's path, and exec replaces the shell, so the helper starts with
    // the shell's descriptors minus the one the redirection closed.
    return HelperOptions{{"-c", std::string("exec \"$0\" serve ") + redirection, HelperProcess::program_path()},
                         {},
                         {"DISPLAY"},
                         "/bin/sh"};
}

// With standard output closed, serve stops at startup with a non-zero status and explains why on
// standard error.
TEST(HelperCommandLine, ServeWithoutStandardOutputIsFatal) {
    HelperProcess helper(with_shell(">&-"));
    const auto status = helper.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    // The streams must be closed before error_text is read, so that the whole message is there.
    ASSERT_TRUE(helper.wait_streams_closed());
    EXPECT_NE(helper.error_text().find("orvella-plugin-helper: cannot keep a private copy of standard output"),
              std::string::npos)
        << helper.error_text();
}

// A closed standard input counts as end of input, so the helper exits with 0 and writes no line.
TEST(HelperCommandLine, ServeWithStandardInputClosedEndsAtOnce) {
    HelperProcess helper(with_shell("<&-"));
    EXPECT_EQ(helper.wait_exit(), 0);
    ASSERT_TRUE(helper.wait_streams_closed());
    EXPECT_TRUE(helper.output_lines().empty());
}

}  // namespace
}  // namespace orvella::test
