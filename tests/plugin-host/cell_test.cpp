/*
 * Tests the primitives shared by the control and render threads. RenderCell holds one optional
 * value behind a lock that the control side waits for (lock, hold) and the render side only tries
 * (try_lock, try_hold), so a busy cell makes the render side give up rather than block. take moves
 * the value out and leaves the cell empty. spin_step decides how the waiting side backs off, and
 * PendingParams keeps the newest value per id, in order of first push, until drain empties it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "orvella/plugin_host/cell.h"

namespace orvella {
namespace {

TEST(RenderCell, ControlSideWaitsRenderSideSkips) {
    RenderCell<int> cell(7);
    cell.lock();
    EXPECT_FALSE(cell.try_lock());  // the render side does not wait
    {
        auto held = cell.try_hold();
        EXPECT_FALSE(held.locked());
        EXPECT_EQ(held.content(), nullptr);
    }
    std::atomic<bool> acquired{false};
    std::thread control([&] {
        cell.lock();  // spins, then yields, until released
        acquired = true;
        cell.unlock();
    });
    // The 20 ms sleep gives the control thread time to reach lock(). Checking acquired afterwards
    // shows it is still waiting while the main thread holds the cell.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired.load());
    cell.unlock();
    control.join();
    EXPECT_TRUE(acquired.load());

    // Once both holders have unlocked, try_hold succeeds, and the value 7 has come through the
    // lock round trips unchanged.
    auto held = cell.try_hold();
    ASSERT_TRUE(held.locked());
    ASSERT_NE(held.content(), nullptr);
    EXPECT_EQ(*held.content(), 7);
}

TEST(RenderCell, TakeLeavesTheCellEmpty) {
    RenderCell<std::vector<int>> cell(std::vector<int>{1, 2, 3});
    auto taken = cell.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->size(), 3u);
    EXPECT_FALSE(cell.take().has_value());
    {
        // Unlike try_hold, hold waits for the lock, so locked() is true even though take() has
        // already emptied the cell.
        auto held = cell.hold();  // a holder of an empty cell finds nothing and still unlocks
        EXPECT_TRUE(held.locked());
        EXPECT_EQ(held.content(), nullptr);
    }
    EXPECT_TRUE(cell.try_lock());
    cell.unlock();
}

// Retries 1 to 63 pause; from 64 on, the waiting side yields its time slice instead.
TEST(RenderCell, PausesBeforeTheSixtyFourthRetryThenYields) {
    EXPECT_EQ(spin_step(1), SpinStep::Pause);
    EXPECT_EQ(spin_step(63), SpinStep::Pause);
    EXPECT_EQ(spin_step(64), SpinStep::Yield);
    EXPECT_EQ(spin_step(1000), SpinStep::Yield);
}

TEST(PendingParams, KeepsOneEntryPerIdUpToCapacity) {
    PendingParams pending;
    EXPECT_TRUE(pending.push(5, 0.1));
    EXPECT_TRUE(pending.push(9, 0.2));
    // Pushing id 5 again replaces 0.1 with 0.3 and keeps 5's first place, so the drain sees 5
    // before 9.
    EXPECT_TRUE(pending.push(5, 0.3));
    std::vector<std::pair<std::uint32_t, double>> seen;
    pending.drain([&](std::uint32_t id, double v) { seen.emplace_back(id, v); });
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, double>>{{5, 0.3}, {9, 0.2}}));
    EXPECT_EQ(pending.size(), 0u);

    // Ids 0 to kCapacity-1 each take one slot, filling the queue exactly.
    for (std::uint32_t id = 0; id < PendingParams::kCapacity; ++id) ASSERT_TRUE(pending.push(id, id));
    EXPECT_FALSE(pending.push(1000, 1.0));   // a new id while full is refused
    EXPECT_TRUE(pending.push(3, 9.0));       // a known id still takes its new value
    std::size_t drained = 0;
    pending.drain([&](std::uint32_t, double) { ++drained; });
    // Re-pushing id 3 replaced its value without taking a slot, so exactly kCapacity entries
    // drain.
    EXPECT_EQ(drained, PendingParams::kCapacity);
    EXPECT_TRUE(pending.push(1000, 1.0));
}

}  // namespace
}  // namespace orvella
