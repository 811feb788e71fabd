// The request queue, the reader thread's body and the line writer, over real pipes.
#include "helper/diagnostics.h"
#include "helper/out.h"
#include "helper/reader.h"
#include "helper/request_queue.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace orvella::helper {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Each end holds a file descriptor, or -1 once it is closed. The close methods can be called any
// number of times, so closing an end early and then destroying the Pipe closes each descriptor
// once.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read_end >= 0) ::close(read_end);
        read_end = -1;
    }
    void close_write() {
        if (write_end >= 0) ::close(write_end);
        write_end = -1;
    }
};

// Reads until read() returns 0 at end of file or -1 on error. The caller must close every write
// end first, or this blocks.
std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// A generous deadline: a queue that never delivers fails the test after 10 s instead of hanging
// it.
auto soon() { return std::chrono::steady_clock::now() + 10s; }

// Destroying the only sender closes the queue. The three values sent before it are still delivered
// in order, and only then does receive_until answer closed.
TEST(RequestQueue, DeliversInOrderThenReportsClosedOnceDrained) {
    auto [sender, receiver] = RequestQueue::make();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sender.send(i));
    { RequestSender gone = std::move(sender); }
    json value;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(receiver.receive_until(soon(), value), RequestQueue::Status::received);
        EXPECT_EQ(value, i);
    }
    EXPECT_EQ(receiver.receive_until(soon(), value), RequestQueue::Status::closed);
    EXPECT_FALSE(receiver.try_receive());
}

// The sender is still alive, so an empty queue answers timed_out after the 4 ms deadline rather
// than closed.
TEST(RequestQueue, TimesOutWhileOpenAndEmpty) {
    auto [sender, receiver] = RequestQueue::make();
    json value;
    EXPECT_EQ(receiver.receive_until(std::chrono::steady_clock::now() + 4ms, value), RequestQueue::Status::timed_out);
    EXPECT_FALSE(receiver.try_receive());
}

TEST(RequestQueue, SendingFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = RequestQueue::make();
    { RequestReceiver gone = std::move(receiver); }
    EXPECT_FALSE(sender.send(1));
}

// Runs serve on its own thread over a pipe. Closing the write end gives the reader end of file.
// The reader is joined before draining, so every value has been sent and the sender moved into
// serve is gone, and the loop ends at closed.
std::vector<json> serve_input(const std::string& input) {
    Pipe in;
    auto [sender, receiver] = RequestQueue::make();
    std::thread reader(serve, std::move(sender), in.read_end);
    EXPECT_EQ(::write(in.write_end, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    in.close_write();
    reader.join();
    std::vector<json> values;
    json value;
    while (receiver.receive_until(soon(), value) == RequestQueue::Status::received) values.push_back(value);
    return values;
}

TEST(Reader, SendsEachJsonLineAndSkipsBlankAndUnreadableOnes) {
    // "{"id":1}" loses its carriage return. The spaces and the lone no-break space trim to nothing
    // and are skipped. "{nope" and "[2] trailing" are unreadable and skipped. "  3  " reads as 3,
    // and "last" is served at end of input without a line feed.
    const auto values = serve_input("{\"id\":1}\r\n   \n\xC2\xA0\n{nope\n[2] trailing\n  3  \n\"last\"");
    EXPECT_EQ(values, (std::vector<json>{json{{"id", 1}}, 3, "last"}));
}

TEST(Reader, EndsAtALineThatIsNotUtf8) {
    const auto values = serve_input("1\n\"\xFF\"\n2\n");
    EXPECT_EQ(values, (std::vector<json>{1}));
}

// Runs fn with standard error sent to a pipe; answers what was written there.
template <class Fn>
std::string standard_error_of(Fn&& fn) {
    // stderr is flushed before the switch and again before restoring it, so buffered text lands
    // where it was written. The pipe is read only after fn returns, so fn's output must fit in the
    // pipe's buffer.
    Pipe err;
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(err.write_end, STDERR_FILENO);
    fn();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    err.close_write();
    return read_all(err.read_end);
}

template <class Fn>
std::string standard_error_in_file_of(Fn&& fn) {
    // A memory file never blocks a writer, however long the diagnostic is. Its offset is at the
    // end after writing, so it is rewound before reading.
    const int file = memfd_create("standard-error", MFD_CLOEXEC);
    EXPECT_GE(file, 0);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    fn();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::lseek(file, 0, SEEK_SET);
    std::string text = read_all(file);
    ::close(file);
    return text;
}

TEST(Reader, SkipsALineOverItsLimitWithADiagnosticAndServesTheNext) {
    Pipe in;
    auto [sender, receiver] = RequestQueue::make();
    const std::string input = "1\n[" + std::string(100, ' ') + "2]\n3\n";
    ASSERT_EQ(::write(in.write_end, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    in.close_write();
    const std::string errors = standard_error_of([&] { serve_lines_up_to(64, std::move(sender), in.read_end); });
    EXPECT_EQ(errors, "orvella-plugin-helper: request line too long: it passed 64 bytes and is skipped up to its end "
                      "without a reply\n");
    std::vector<json> values;
    json value;
    while (receiver.receive_until(soon(), value) == RequestQueue::Status::received) values.push_back(value);
    EXPECT_EQ(values, (std::vector<json>{1, 3}));
}

TEST(Reader, SaysWhyItStopsAtALineThatIsNotUtf8) {
    std::vector<json> values;
    const std::string errors = standard_error_of([&] { values = serve_input("1\n\xC3\n2\n"); });
    EXPECT_EQ(values, (std::vector<json>{1}));
    EXPECT_EQ(errors, "orvella-plugin-helper: a request line is not valid UTF-8; no further requests are read and the "
                      "helper shuts down\n");
}

// The reader's description of a line it cannot read quotes the token it stopped in; for an
// unterminated string that is the rest of the line. The diagnostic stays one short line.
TEST(Reader, QuotesAFewHundredBytesOfALongUnreadableLine) {
    std::vector<json> values;
    // An 8 MiB line holding a string that is never closed.
    const std::string line = R"({"op":"ping","id":")" + std::string(std::size_t(8) << 20, 'x');
    // Standard error goes to a file, which takes a diagnostic of any length without blocking.
    const std::string errors = standard_error_in_file_of([&] {
        Pipe in;
        auto [sender, receiver] = RequestQueue::make();
        std::thread reader(serve, std::move(sender), in.read_end);
        // write_all is used because 8 MiB is more than a pipe holds. The reader thread drains it
        // while it is written.
        write_all(in.write_end, line + "\n2\n");
        in.close_write();
        reader.join();
        json value;
        while (receiver.receive_until(soon(), value) == RequestQueue::Status::received) values.push_back(value);
    });
    EXPECT_EQ(values, (std::vector<json>{2}));
    // The diagnostic for an 8 MiB line stays under 1000 bytes and ends in its only line feed.
    EXPECT_LT(errors.size(), 1000u) << errors.substr(0, 1000);
    EXPECT_TRUE(errors.starts_with("orvella-plugin-helper: unreadable request: ")) << errors.substr(0, 1000);
    EXPECT_NE(errors.find("missing closing quote; last read: '\"xxx"), std::string::npos) << errors.substr(0, 1000);
    EXPECT_EQ(errors.find('\n'), errors.size() - 1);
}

TEST(Reader, EndsWhenItsInputIsNotReadable) {
    auto [sender, receiver] = RequestQueue::make();
    // Reading from -1 fails at once. serve returns and its sender is destroyed, which closes the
    // queue.
    serve(std::move(sender), -1);
    json value;
    EXPECT_EQ(receiver.receive_until(soon(), value), RequestQueue::Status::closed);
}

// A 1 MiB line is more than the pipe holds, so a drain thread reads while out writes. Otherwise
// send would block forever.
TEST(Out, WritesWholeLinesLargerThanThePipe) {
    Pipe pipe;
    std::string text(1 << 20, 'x');
    std::string received;
    std::thread drain([&] { received = read_all(pipe.read_end); });
    {
        Out out(pipe.write_end);
        // Setting write_end to -1 keeps the Pipe from closing the descriptor out now holds. The
        // block ends out, which lets the drain thread reach end of file.
        pipe.write_end = -1;  // owned by out now
        out.send(json{{"big", text}});
        out.send(json{{"next", 1}});
    }
    drain.join();
    EXPECT_EQ(received, "{\"big\":\"" + text + "\"}\n{\"next\":1}\n");
}

TEST(Out, DropsLinesSilentlyWhenTheReaderIsGone) {
    // With SIGPIPE ignored, writing to a pipe whose read end is closed fails instead of killing
    // the process. The test passes if both sends return.
    signal(SIGPIPE, SIG_IGN);  // as serve mode does
    Pipe pipe;
    pipe.close_read();
    Out out(pipe.write_end);
    pipe.write_end = -1;
    out.send(json{{"ok", true}});
    out.send(json{{"ok", true}});
    SUCCEED();
}

}  // namespace
}  // namespace orvella::helper
