/*
 * Starts a private Xvfb server, which picks its own display number and writes it to descriptor 3.
 * The number is read back through a pipe within 30 seconds. stop sends SIGTERM and, if the child
 * is not reaped within 5 seconds, SIGKILL. A moved-from object holds pid -1, so its destructor
 * stops nothing.
 */
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace orvella::test {

namespace {

bool reap_within(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD means the child is already reaped or is not ours, so it counts as gone.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!reap_within(pid, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        reap_within(pid, std::chrono::seconds(5));
    }
}

}  // namespace

std::optional<XvfbServer> XvfbServer::start() {
    const char* program = "/usr/bin/Xvfb";
    if (access(program, X_OK) != 0) return std::nullopt;
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 onto 3 gives the child a copy without
    // that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;

    // The server writes the display number it picked to descriptor 3, then a line feed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{program, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so the read sees end of file if the server dies before
    // writing.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return std::nullopt;
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The 100 ms poll lets the loop recheck the deadline while the server is silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        // End of file, a read error or the line feed ends the number.
        if (n <= 0 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        stop(pid);
        return std::nullopt;
    }
    return XvfbServer(pid, ":" + number);
}

XvfbServer::XvfbServer(XvfbServer&& other) noexcept : pid_(other.pid_), display_(std::move(other.display_)) {
    other.pid_ = -1;
}

XvfbServer::~XvfbServer() { stop(pid_); }

}  // namespace orvella::test
