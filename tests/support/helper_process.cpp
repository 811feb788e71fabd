/*
 * Starts the helper with posix_spawn, its three standard streams connected to pipes, then runs two
 * reader threads: one splits standard output into lines and files each line into a list of all
 * lines, into replies keyed by the JSON text of "re", or into an event queue; the other appends
 * standard error to a string. All results are shared under one mutex and one condition variable
 * that is notified on every change, so each wait method is a predicate wait with a timeout. Writes
 * go straight to the input pipe from the caller's thread. run_helper drives one complete run and
 * collects its output.
 */
#include "helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

// Parent environment, copied and edited for the child.
extern char** environ;

#ifndef ORVELLA_HELPER_PROGRAM
#error "ORVELLA_HELPER_PROGRAM must name the built helper"
#endif

namespace orvella::test {

namespace {

void ignore_sigpipe_once() {
    // Writing to a helper that has ended must fail with EPIPE, not end the test process.
    static std::once_flag once;
    // Signal disposition is process-wide, so it is set only once across all helpers.
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

void make_pipe(int fds[2]) {
    // O_CLOEXEC keeps pipe ends from leaking into other spawned helpers; the dup2 copies made in
    // the child do not carry the flag, so the child's standard streams stay open.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
}

std::vector<std::string> child_environment(const HelperOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name is the text before the first '='; an entry without '=' uses the whole entry as
        // its name.
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(options.set_env.begin(), options.set_env.end(),
                                          [&](const auto& kv) { return kv.first == name; });
        const bool removed = std::find(options.unset_env.begin(), options.unset_env.end(), name) != options.unset_env.end();
        // A name that is both set and unset is dropped here but appended again below, so the set
        // value wins.
        if (!replaced && !removed) env.push_back(entry);
    }
    for (const auto& [name, value] : options.set_env) env.push_back(name + "=" + value);
    return env;
}

// The dumped JSON text is the key, so a numeric id 5 and a string id "5" never match each other.
std::string key_of(const nlohmann::json& re) { return re.dump(); }

// Reads everything available from a non-blocking descriptor until it would block or ends;
// calls sink for each chunk. Returns false at the end of the input.
template <class Sink>
bool drain(int fd, Sink&& sink) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            sink(std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means everything available has been read and the pipe is still open; end of input
        // (n == 0) and any other error return false.
        if (n < 0 && errno == EAGAIN) return true;
        return false;
    }
}

// Calls drain while the descriptor stays open, looking at the stop flag every 50 ms so that a
// pipe kept open by a stray child process cannot hold the reader forever.
template <class Sink>
void read_until_end(int fd, const std::atomic<bool>& stop, Sink&& sink) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A result greater than zero includes POLLHUP; read then returns 0 and drain reports the
        // end.
        const int r = ::poll(&p, 1, 50);
        if (r > 0 && !drain(fd, sink)) return;
        if (stop.load()) {
            // One last drain picks up bytes already buffered when the stop flag was seen.
            drain(fd, sink);
            return;
        }
    }
}

}  // namespace

std::string HelperProcess::program_path() { return ORVELLA_HELPER_PROGRAM; }

HelperProcess::HelperProcess(HelperOptions options) {
    ignore_sigpipe_once();
    int in[2], out[2], err[2];
    make_pipe(in);
    make_pipe(out);
    make_pipe(err);

    // argv[0] is the program path itself, followed by the caller's arguments.
    const std::string program = options.program.empty() ? program_path() : options.program;
    std::vector<std::string> args{program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // argv and envp point into args and env, which stay alive until posix_spawn has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = child_environment(options);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // We ignore SIGPIPE ourselves; the helper must start with the default action, as it would
    // from a host that does not, so that it shows how it handles a closed pipe on its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // posix_spawn (not posix_spawnp) uses the path as given, without searching PATH.
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends were closed above, so each reader sees the end of its pipe once the helper
    // and its descendants close their copies.
    in_fd_ = in[1];
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (rc != 0) {
        ::close(in_fd_);
        ::close(out_fd_);
        ::close(err_fd_);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
    // The read ends are non-blocking so that drain stops at EAGAIN instead of blocking inside
    // read.
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
    // The threads capture this and start last, after every descriptor they use has been set.
    output_reader_ = std::thread([this] { read_output(); });
    error_reader_ = std::thread([this] { read_errors(); });
}

HelperProcess::~HelperProcess() {
    close_input();
    // wait_exit returns the stored status at once if one is known; otherwise the helper gets five
    // seconds to exit before it is killed.
    if (!exit_status_ && !wait_exit(5s)) kill();
    // The stop flag ends both readers within about one poll period, even if a descendant still
    // holds a pipe open.
    stop_reading_ = true;
    if (output_reader_.joinable()) output_reader_.join();
    if (error_reader_.joinable()) error_reader_.join();
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
}

void HelperProcess::read_output() {
    std::string pending;
    // pending keeps the unfinished last line across chunks: chunks "a\nb" and then "c\n" yield the
    // lines "a" and "bc", with partial_ equal to "b" in between.
    read_until_end(out_fd_, stop_reading_, [&](std::string_view chunk) {
        pending.append(chunk);
        std::size_t start = 0;
        for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1)
            take_line(pending.substr(start, lf - start));
        pending.erase(0, start);
        std::lock_guard lock(mutex_);
        partial_ = pending;
    });
    std::lock_guard lock(mutex_);
    output_closed_ = true;
    changed_.notify_all();
}

void HelperProcess::take_line(std::string line) {
    // Parsing with exceptions disabled makes a malformed line a discarded value that is not an
    // object, so it lands only in lines_; an object with both "re" and "event" counts as a reply.
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    std::lock_guard lock(mutex_);
    if (value.is_object() && value.contains("re")) {
        replies_.emplace(key_of(value["re"]), value);
    } else if (value.is_object() && value.contains("event")) {
        events_.push_back(value);
    }
    // Every line is kept in arrival order, whether or not it parsed.
    lines_.push_back(std::move(line));
    changed_.notify_all();
}

void HelperProcess::read_errors() {
    read_until_end(err_fd_, stop_reading_, [&](std::string_view chunk) {
        std::lock_guard lock(mutex_);
        errors_.append(chunk);
        changed_.notify_all();
    });
    std::lock_guard lock(mutex_);
    errors_closed_ = true;
    changed_.notify_all();
}

bool HelperProcess::wait_streams_closed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return output_closed_ && errors_closed_; });
}

bool HelperProcess::write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (in_fd_ < 0) return false;
        const ssize_t n = ::write(in_fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A zero result or an error (EPIPE once the helper has closed its input, because SIGPIPE
        // is ignored) ends the write with false; partial writes loop until all bytes are sent.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool HelperProcess::send_line(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    return write(text);
}

std::optional<nlohmann::json> HelperProcess::request(nlohmann::json request, std::chrono::milliseconds timeout) {
    // Generated ids count up from 1'000'000; an id the caller already set is left as it is.
    if (!request.contains("id")) request["id"] = next_request_id_++;
    const nlohmann::json id = request["id"];
    if (!send_line(request.dump())) return std::nullopt;
    return wait_reply(id, timeout);
}

std::optional<nlohmann::json> HelperProcess::wait_reply(const nlohmann::json& re, std::chrono::milliseconds timeout) {
    const std::string key = key_of(re);
    std::unique_lock lock(mutex_);
    // The wait also ends when output closes; then the lookup below finds nothing and the result is
    // none. Replies with the same key are handed out one per call, the earliest first.
    if (!changed_.wait_for(lock, timeout, [&] { return replies_.count(key) > 0 || output_closed_; })) return std::nullopt;
    auto it = replies_.find(key);
    if (it == replies_.end()) return std::nullopt;
    nlohmann::json reply = std::move(it->second);
    replies_.erase(it);
    return reply;
}

std::optional<nlohmann::json> HelperProcess::wait_event(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !events_.empty() || output_closed_; })) return std::nullopt;
    // Events already queued are still returned after output has closed.
    if (events_.empty()) return std::nullopt;
    nlohmann::json event = std::move(events_.front());
    events_.pop_front();
    return event;
}

std::vector<std::string> HelperProcess::output_lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool HelperProcess::wait_output_lines(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Output that closes with fewer than count lines still gives false.
    return changed_.wait_for(lock, timeout, [&] { return lines_.size() >= count || output_closed_; }) &&
           lines_.size() >= count;
}

std::string HelperProcess::partial_output() const {
    std::lock_guard lock(mutex_);
    return partial_;
}

bool HelperProcess::wait_output_closed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return output_closed_; });
}

std::string HelperProcess::error_text() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

bool HelperProcess::wait_error_contains(std::string_view text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Closed streams do not end this wait, so text that never appears costs the full timeout.
    return changed_.wait_for(lock, timeout, [&] { return errors_.find(text) != std::string::npos; });
}

void HelperProcess::close_input() {
    if (in_fd_ >= 0) ::close(in_fd_);
    in_fd_ = -1;
}

void HelperProcess::close_output() {
    stop_reading_ = true;
    if (output_reader_.joinable()) output_reader_.join();
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
}

std::optional<int> HelperProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (exit_status_) return exit_status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A helper ended by SIGKILL (signal 9) gets the status 137.
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_status_;
        }
        // An error other than EINTR, such as a child that has already been reaped elsewhere, gives
        // none and leaves exit_status_ unset.
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

void HelperProcess::kill() {
    // A pid of zero or less is skipped, because kill() with 0 or -1 would signal the whole process
    // group or every process.
    if (exit_status_ || pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait_exit(helper_timeout);
}

HelperRun run_helper(std::vector<std::string> args, std::string_view input, std::chrono::milliseconds timeout) {
    // The default program is used, with no environment changes.
    HelperProcess helper(HelperOptions{std::move(args), {}, {}, {}});
    helper.write(input);
    helper.close_input();
    HelperRun run;
    run.status = helper.wait_exit(timeout);
    if (!run.status) helper.kill();
    // Waiting for both streams to end makes out and err complete, up to five seconds after exit or
    // kill.
    helper.wait_streams_closed(5s);
    std::string out;
    // Joining the lines with line feeds and then adding the partial tail rebuilds the standard
    // output text.
    for (const auto& line : helper.output_lines()) out += line + "\n";
    out += helper.partial_output();
    run.out = out;
    run.err = helper.error_text();
    return run;
}

}  // namespace orvella::test
