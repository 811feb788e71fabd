#pragma once

// The host application's side of the channel benchmarks: waiting for a render thread to start
// and for a block's answer, checking where the render threads run, and opening a fixture plugin
// on a channel in a helper.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "host_channel.h"
#include "ipc/channel_layout.h"
#include "ipc/wait.h"
#include "platform/clock.h"
#include "realtime.h"

namespace orvella::bench {

// Waits until the render thread serving the channel has started, and so has raised itself;
// false after 10 s.
inline bool wait_running(const test::HostChannel& host) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (host.load32(ipc::layout::running_word) != 1) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until the word equals id, spinning first as the render thread does; false after 10 s.
inline bool await_value(std::uint32_t* word, std::uint32_t id) {
    const std::uint64_t deadline = platform::monotonic_ns() + 10'000'000'000ull;
    std::uint32_t seen = id - 1;
    while (auto value = ipc::wait_for_change(word, seen, deadline)) {
        if (*value == id) return true;
        seen = *value;
    }
    return false;
}

inline std::uint32_t* done_word(test::HostChannel& host) {
    return reinterpret_cast<std::uint32_t*>(host.base() + ipc::layout::done_word);
}

// Empty when every render thread of process pid runs at the policy; otherwise why not.
inline std::string render_policy_mismatch(pid_t pid, const ThreadPolicy& want) {
    const auto policy = shared_thread_policy(pid, "render ");
    if (policy && *policy == want) return {};
    return "the render threads run at " + (policy ? describe(*policy) : std::string("unknown or differing policies")) +
           ", not " + describe(want);
}

}  // namespace orvella::bench
