#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvella::test {

using namespace std::chrono_literals;

// Generous on purpose: tests run on loaded two-core machines.
inline constexpr std::chrono::milliseconds helper_timeout = 30s;

struct HelperOptions {
    std::vector<std::string> args;                               // after the program name
    std::vector<std::pair<std::string, std::string>> set_env;    // added or replaced
    std::vector<std::string> unset_env;                          // removed
    std::string program;                                         // empty: the built helper
};

// A real orvella-plugin-helper process started the way the host application starts it: its
// standard input, output and error are pipes of ours. Standard output is read on a thread of
// its own and sorted into replies (found by their "re") and events; standard error is always
// drained (so the helper never blocks on it) and kept as text. Every wait has a timeout, and a
// helper still running at destruction is killed by its process id.
class HelperProcess {
public:
    explicit HelperProcess(HelperOptions options = {});
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Path of the helper program built with the tests.
    static std::string program_path();

    pid_t pid() const { return pid_; }

    // Writes raw bytes to the helper's standard input; false when the helper no longer reads.
    bool write(std::string_view bytes);
    // Writes the line and a line feed.
    bool send_line(std::string_view line);
    // Sends the request as one line, giving it a fresh numeric "id" when it has none, and waits
    // for its reply; none on timeout.
    std::optional<nlohmann::json> request(nlohmann::json request, std::chrono::milliseconds timeout = helper_timeout);

    // The reply whose "re" equals re (the first one not yet taken); none on timeout.
    std::optional<nlohmann::json> wait_reply(const nlohmann::json& re, std::chrono::milliseconds timeout = helper_timeout);
    // The next event not yet taken, in arrival order; none on timeout.
    std::optional<nlohmann::json> wait_event(std::chrono::milliseconds timeout = helper_timeout);

    // Every line written to standard output so far, without its line feed, in order.
    std::vector<std::string> output_lines() const;
    // Waits until at least count lines have arrived; false on timeout.
    bool wait_output_lines(std::size_t count, std::chrono::milliseconds timeout = helper_timeout);
    // Text written to standard output after its last line feed (should stay empty).
    std::string partial_output() const;
    // Waits until the helper's standard output reaches its end (every writer has closed it).
    bool wait_output_closed(std::chrono::milliseconds timeout = helper_timeout);

    // Waits until both standard output and standard error have reached their end.
    bool wait_streams_closed(std::chrono::milliseconds timeout = helper_timeout);

    // Everything written to standard error so far.
    std::string error_text() const;
    bool wait_error_contains(std::string_view text, std::chrono::milliseconds timeout = helper_timeout);

    // Ends the helper's standard input, as the host does to stop it.
    void close_input();
    // Stops reading the helper's standard output and closes our end of it, as a host that went
    // away would; later protocol writes of the helper fail.
    void close_output();

    // The exit status, or 128 + the signal number when a signal ended it; none on timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = helper_timeout);
    // Kills the helper by its process id (if it still runs) and reaps it.
    void kill();

private:
    void read_output();
    void read_errors();
    void take_line(std::string line);

    pid_t pid_ = -1;
    std::optional<int> exit_status_;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::atomic<bool> stop_reading_{false};
    std::int64_t next_request_id_ = 1'000'000;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::string partial_;
    bool output_closed_ = false;
    bool errors_closed_ = false;
    std::multimap<std::string, nlohmann::json> replies_;  // by the text of "re"
    std::deque<nlohmann::json> events_;
    std::string errors_;

    std::thread output_reader_;
    std::thread error_reader_;
};

// Runs the helper to its end with the arguments and input, collecting what it prints.
struct HelperRun {
    std::optional<int> status;  // none when it did not end within the timeout (it is killed)
    std::string out;
    std::string err;
};
HelperRun run_helper(std::vector<std::string> args, std::string_view input = {},
                     std::chrono::milliseconds timeout = helper_timeout);

}  // namespace orvella::test
