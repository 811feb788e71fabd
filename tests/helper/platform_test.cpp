// The platform stand-ins the helper runs on: clock, main-thread check and application object.
#include "platform/app/application.h"
#include "platform/clock.h"
#include "platform/main_thread.h"
#include "xvfb_server.h"

#include <gtest/gtest.h>

// After the test framework: the window-system header defines short macro names.
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace orvella::platform {
namespace {

using namespace std::chrono_literals;

// monotonic_ns counts nanoseconds, so a 5 ms sleep must advance it by at least 5,000,000.
TEST(PlatformClock, MovesForwardAtLeastAsFarAsASleep) {
    const std::uint64_t before = monotonic_ns();
    std::this_thread::sleep_for(5ms);
    const std::uint64_t after = monotonic_ns();
    EXPECT_GE(after - before, 5'000'000u);
}

TEST(PlatformMainThread, OnlyTheInitialThreadIsMain) {
    EXPECT_TRUE(is_main_thread());  // the test runner calls tests on its initial thread
    bool on_other = true;
    // on_other is read only after join, so the other thread's write is visible.
    std::thread([&] { on_other = is_main_thread(); }).join();
    EXPECT_FALSE(on_other);
}

// No name, an empty name and an unreachable display all give a headless application whose calls
// still work and whose next_event returns nothing.
TEST(PlatformApplication, RunsHeadlessWithoutADisplay) {
    for (const auto& name : {std::optional<std::string>{}, std::optional<std::string>{""},
                             std::optional<std::string>{":31999"}}) {
        auto app = Application::connect(name);
        EXPECT_TRUE(app->headless());
        app->set_activation_policy(ActivationPolicy::accessory);
        EXPECT_EQ(app->activation_policy(), ActivationPolicy::accessory);
        app->finish_launching();
        EXPECT_FALSE(app->next_event());
        app->update_windows();
    }
}

// Each call to shared returns the same object.
TEST(PlatformApplication, SharedObjectIsOneObject) {
    EXPECT_EQ(Application::shared().get(), Application::shared().get());
}

// Counts every event dispatched to it and notes whether a MapNotify arrived.
class CountingTarget : public EventTarget {
public:
    void handle_event(const Event& event) override {
        ++events;
        if (event.type() == MapNotify) mapped = true;
    }
    int events = 0;
    bool mapped = false;
};

TEST(PlatformApplication, PumpsAndDispatchesEventsOfARealDisplay) {
    auto xvfb = orvella::test::XvfbServer::start();
    if (!xvfb) GTEST_SKIP() << "Xvfb is not available";
    auto app = Application::connect(xvfb->display());
    ASSERT_FALSE(app->headless());
    auto* display = static_cast<Display*>(app->native_display());
    // StructureNotifyMask is what brings the MapNotify that the loop below waits for.
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 48, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask | ExposureMask);
    CountingTarget target;
    app->add_target(window, &target);
    XMapWindow(display, window);
    app->update_windows();

    // Polls for up to 30 s, draining and dispatching every pending event and then sleeping 2 ms.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!target.mapped && std::chrono::steady_clock::now() < deadline) {
        while (auto event = app->next_event()) app->send_event(*event);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(target.mapped);

    // Events of a window nobody registered are dropped.
    app->remove_target(window);
    // The count taken after removal must not change: XSync makes sure the unmap's events are
    // queued before they are drained.
    const int seen = target.events;
    XUnmapWindow(display, window);
    XSync(display, False);
    while (auto event = app->next_event()) app->send_event(*event);
    EXPECT_EQ(target.events, seen);
    XDestroyWindow(display, window);
}

}  // namespace
}  // namespace orvella::platform
