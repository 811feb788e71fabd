#pragma once

// Scheduling for the channel benchmarks. A round trip is only comparable with another when every
// thread taking part runs at the same policy and priority: a real-time waiter against a normal
// one measures the scheduler, not the exchange. So the host side and the raw futex peers are put
// where the helper puts its render threads, and the helper's render threads are checked to be
// there.

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::bench {

// Where the helper's render threads run (its stand-in for the time-constraint policy).
inline constexpr int kRenderPriority = 20;

struct ThreadPolicy {
    int policy = SCHED_OTHER;
    int priority = 0;
    bool operator==(const ThreadPolicy&) const = default;
};

inline std::string describe(const ThreadPolicy& p) {
    if (p.policy == SCHED_FIFO) return "SCHED_FIFO " + std::to_string(p.priority);
    if (p.policy == SCHED_RR) return "SCHED_RR " + std::to_string(p.priority);
    return "normal (policy " + std::to_string(p.policy) + ")";
}

// Puts the calling thread at SCHED_FIFO with the priority; false when the system refuses (it
// needs root or an rtprio limit). Tasks it forks afterwards start at normal priority.
inline bool set_thread_fifo(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

// Runs the calling thread at SCHED_FIFO with the priority while it lives, then puts it back.
class FifoScope {
public:
    explicit FifoScope(int priority) {
        pthread_getschedparam(pthread_self(), &old_policy_, &old_param_);
        ok_ = set_thread_fifo(priority);
    }
    ~FifoScope() {
        if (ok_) pthread_setschedparam(pthread_self(), old_policy_, &old_param_);
    }
    FifoScope(const FifoScope&) = delete;
    FifoScope& operator=(const FifoScope&) = delete;
    bool ok() const { return ok_; }

private:
    int old_policy_ = SCHED_OTHER;
    sched_param old_param_{};
    bool ok_ = false;
};

// The policy of every thread of process pid whose name begins with prefix, when they all share
// one; none when there is no such thread or they differ.
inline std::optional<ThreadPolicy> shared_thread_policy(pid_t pid, std::string_view prefix) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return std::nullopt;
    std::optional<ThreadPolicy> found;
    bool differ = false;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        sched_param param{};
        if (sched_getparam(tid, &param) != 0) continue;
        const ThreadPolicy p{sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK, param.sched_priority};
        if (found && !(*found == p)) differ = true;
        found = p;
    }
    closedir(dir);
    if (differ) return std::nullopt;
    return found;
}

}  // namespace orvella::bench
