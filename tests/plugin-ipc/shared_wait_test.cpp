// The spin-then-kernel wait on a word of a mapping shared between processes.
#include "host_channel.h"
#include "ipc/channel.h"
#include "ipc/wait.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace orvella::ipc {
namespace {

using test::HostChannel;

Channel attach(const HostChannel& host) {
    auto result = Channel::open(host.name());
    if (auto* message = std::get_if<std::string>(&result)) throw std::runtime_error(*message);
    return std::move(std::get<Channel>(result));
}

TEST(SharedWait, ReturnsAtOnceWhenTheWordAlreadyDiffers) {
    std::uint32_t word = 3;
    EXPECT_EQ(wait_for_change(&word, 2, 0), 3u);
}

TEST(SharedWait, EndsAtTheDeadlineWhenNothingChanges) {
    std::uint32_t word = 7;
    const std::uint64_t start = platform::monotonic_ns();
    EXPECT_FALSE(wait_for_change(&word, 7, start + 20'000'000));
    EXPECT_GE(platform::monotonic_ns(), start + 20'000'000);
    EXPECT_FALSE(wait_for_change(&word, 7, start));  // a deadline in the past
}

// The host changes the word through a mapping of its own (another address for the same page)
// and wakes there; only a wait keyed by the shared object, not by this process's address, is
// woken by that. The waiter is given a long deadline: a wait that is not woken would sit it out.
TEST(SharedWait, IsWokenThroughAnotherMappingOfTheObject) {
    HostChannel host(HostChannel::Header{});
    const Channel channel = attach(host);
    std::uint32_t* word = channel.word(layout::request_word);
    ASSERT_NE(static_cast<void*>(word), static_cast<void*>(host.base() + layout::request_word));

    const auto start = std::chrono::steady_clock::now();
    std::thread host_side([&host] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        host.hand_over(1, 0, 0, {});
    });
    const auto value = wait_for_change(word, 0, platform::monotonic_ns() + 120'000'000'000ull);
    host_side.join();
    EXPECT_EQ(value, 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(SharedWait, WakesAWaiterInAnotherProcess) {
    HostChannel host(HostChannel::Header{});
    Channel channel = attach(host);
    std::uint32_t* done = channel.word(layout::done_word);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The host process: sleeps on the done word through its own mapping in one long kernel
        // wait, so only a wake that reaches another process ends it before the time limit.
        auto* host_done = reinterpret_cast<std::uint32_t*>(host.base() + layout::done_word);
        for (;;) {
            const std::uint32_t seen = std::atomic_ref<std::uint32_t>(*host_done).load(std::memory_order_acquire);
            if (seen == 5) _exit(0);
            timespec limit{30, 0};
            if (syscall(SYS_futex, host_done, FUTEX_WAIT, seen, &limit, nullptr, 0) != 0 && errno == ETIMEDOUT)
                _exit(1);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::atomic_ref<std::uint32_t>(*done).store(5, std::memory_order_release);
    wake_all(done);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace orvella::ipc
