// The bounded spin-then-kernel wait on a shared word.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "orvella/ipc/wait.h"
#include "orvella/platform/mach_time.h"

namespace orvella {
namespace {

// The word never changes, so the wait reports false, and not before the 20 ms deadline.
TEST(SharedWait, ReturnsAtTheDeadlineWhenTheWordStays) {
    alignas(64) std::uint32_t word = 5;
    const std::uint64_t start = platform::uptime_raw_ns();
    EXPECT_FALSE(ipc::wait_for_change(&word, 5, start + 20'000'000));
    EXPECT_GE(platform::uptime_raw_ns(), start + 20'000'000);
}

// A value that already differs is returned at once, even with a deadline of 0 that has already
// passed.
TEST(SharedWait, ReturnsTheNewValueAtOnceWhenItDiffers) {
    alignas(64) std::uint32_t word = 6;
    EXPECT_EQ(ipc::wait_for_change(&word, 5, 0), 6u);
}

// The writer stores with release order and then wakes waiters. The reader, with a 10 s deadline,
// gets 9.
TEST(SharedWait, WakesWhenAnotherThreadChangesTheWord) {
    alignas(64) std::uint32_t word = 0;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::atomic_ref<std::uint32_t>(word).store(9, std::memory_order_release);
        ipc::wake_all(&word);
    });
    const auto got = ipc::wait_for_change(&word, 0, platform::uptime_raw_ns() + 10'000'000'000ull);
    writer.join();
    EXPECT_EQ(got, 9u);
}

}  // namespace
}  // namespace orvella
