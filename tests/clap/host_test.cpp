/*
 * Tests OvHost, the clap_host struct handed to plugins: its advertised version and identity
 * strings, get_extension's exact-id matching, and callbacks that only record requests in a shared
 * ClapRequests for the caller to take later. ClapRequests holds one packed GUI size and a set of
 * flags, each read and cleared by take. The tests also check that misuse is logged to stderr one
 * line per call, that the timer and file-descriptor tables are bounded, and that instantiate names
 * the plugin in its errors. Teardown order is checked through the fixture's call log.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fixture_support.h"
#include "orvella/clap_host/host.h"
#include "orvella/plugin_host/clap/retained_entry.h"

namespace orvella {
namespace {

using namespace clap;

// Members initialise in declaration order, so requests exists before host, and host before h is
// read from it. Each test gets fresh ones.
struct HostFixture : ::testing::Test {
    std::shared_ptr<ClapRequests> requests = std::make_shared<ClapRequests>();
    OvHost host{requests};
    const clap_host* h = host.clap();

    // Casts whatever get_extension returns to T; the caller must pair each id with its matching
    // extension struct.
    template <class T>
    const T* ext(const char* id) {
        return static_cast<const T*>(h->get_extension(h, id));
    }
};

TEST_F(HostFixture, DescribesItself) {
    // The host advertises CLAP 1.2.2, the same version the entry tests expect in their mismatch
    // messages.
    EXPECT_EQ(h->clap_version.major, 1u);
    EXPECT_EQ(h->clap_version.minor, 2u);
    EXPECT_EQ(h->clap_version.revision, 2u);
    EXPECT_STREQ(h->name, "Orvella");
    EXPECT_STREQ(h->vendor, "Brindlewick Systems, Inc.");
    EXPECT_STREQ(h->version, "0.1.0");
    // Only checked for presence, not content.
    EXPECT_NE(h->url, nullptr);
}

TEST_F(HostFixture, OffersOnlyItsExtensionsByExactId) {
    for (const char* id : {CLAP_EXT_GUI, CLAP_EXT_STATE, CLAP_EXT_PARAMS, CLAP_EXT_LATENCY, CLAP_EXT_TIMER_SUPPORT,
                           CLAP_EXT_POSIX_FD_SUPPORT}) {
        EXPECT_NE(h->get_extension(h, id), nullptr) << id;
    }
    // Different case, a longer or shorter id, an empty id and ids the host does not offer all
    // return null, so matching is by exact string.
    for (const char* id : {"clap.log", "clap.note-ports", "CLAP.GUI", "clap.gui2", "clap.gu", "", "clap.thread-check"}) {
        EXPECT_EQ(h->get_extension(h, id), nullptr) << id;
    }
    // A null id is answered with null rather than dereferenced.
    EXPECT_EQ(h->get_extension(h, nullptr), nullptr);
}

TEST_F(HostFixture, CallbacksOnlyRecordRequests) {
    const auto* gui = ext<clap_host_gui>(CLAP_EXT_GUI);
    const auto* params = ext<clap_host_params>(CLAP_EXT_PARAMS);
    const auto* state = ext<clap_host_state>(CLAP_EXT_STATE);
    const auto* latency = ext<clap_host_latency>(CLAP_EXT_LATENCY);

    // Nothing is recorded for calls that ask for nothing.
    h->request_process(h);
    gui->resize_hints_changed(h);
    params->clear(h, 3, 0);
    EXPECT_FALSE(gui->request_show(h));
    EXPECT_FALSE(gui->request_hide(h));
    // A resize with zero width or zero height is refused.
    EXPECT_FALSE(gui->request_resize(h, 0, 300));
    EXPECT_FALSE(gui->request_resize(h, 300, 0));
    // take_size yields 0 when no size is stored.
    EXPECT_EQ(requests->take_size(), 0u);
    for (auto* flag : {&requests->callback_requested, &requests->restart_requested, &requests->latency_changed,
                       &requests->rescan_requested, &requests->state_dirty, &requests->gui_closed}) {
        // take returns a flag's current value and clears it, so a second take reads false.
        EXPECT_FALSE(ClapRequests::take(*flag));
    }

    EXPECT_TRUE(gui->request_resize(h, 1024, 768));
    // Accepted again; this size replaces the earlier one.
    EXPECT_TRUE(gui->request_resize(h, 800, 600));
    h->request_callback(h);
    params->request_flush(h);
    h->request_restart(h);
    latency->changed(h);
    params->rescan(h, CLAP_PARAM_RESCAN_ALL);
    for (int i = 0; i < 3; ++i) state->mark_dirty(h);
    gui->closed(h, true);

    // Only the last size is kept; each flag is taken once however often it was set.
    EXPECT_EQ(requests->take_size(), (std::uint64_t(600) << 32) + 800);
    // Taking the size clears it.
    EXPECT_EQ(requests->take_size(), 0u);
    for (auto* flag : {&requests->callback_requested, &requests->restart_requested, &requests->latency_changed,
                       &requests->rescan_requested, &requests->state_dirty, &requests->gui_closed}) {
        EXPECT_TRUE(ClapRequests::take(*flag));
        EXPECT_FALSE(ClapRequests::take(*flag));
    }
}

TEST_F(HostFixture, MisuseIsReportedOneLineEach) {
    const auto* params = ext<clap_host_params>(CLAP_EXT_PARAMS);
    // A copy with the same function pointers but null host_data, so its callbacks cannot reach the
    // host object.
    clap_host orphan = *h;
    orphan.host_data = nullptr;

    ::testing::internal::CaptureStderr();
    h->request_callback(nullptr);
    orphan.request_restart(&orphan);
    params->clear(h, CLAP_INVALID_ID, 0);
    EXPECT_EQ(orphan.get_extension(&orphan, CLAP_EXT_GUI), nullptr);
    // Everything written to stderr by the four misuse calls above, in call order.
    const std::string lines = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(lines,
              "[CLAP_HOST_ERROR] Host instance pointer is NULL\n"
              "[CLAP_HOST_ERROR] Host data pointer is NULL\n"
              "[CLAP_HOST_ERROR] Invalid parameter: Invalid param_id\n"
              "[CLAP_HOST_ERROR] Host data pointer is NULL\n");
    // None of the misused calls set a flag.
    EXPECT_FALSE(ClapRequests::take(requests->callback_requested));
    EXPECT_FALSE(ClapRequests::take(requests->restart_requested));
}

TEST_F(HostFixture, TimersAndFileDescriptorsAreKeptForTheMainLoop) {
    const auto* timers = ext<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    const auto* fds = ext<clap_host_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);
    clap_id a = CLAP_INVALID_ID, b = CLAP_INVALID_ID;
    ASSERT_TRUE(timers->register_timer(h, 16, &a));
    ASSERT_TRUE(timers->register_timer(h, 100, &b));
    EXPECT_NE(a, b);
    // A null out-pointer for the timer id is refused.
    EXPECT_FALSE(timers->register_timer(h, 16, nullptr));

    std::vector<clap_id> fired;
    // At 1000 nothing fires. At 1020 only the 16 ms timer is due, 20 ms having passed, while the
    // 100 ms timer is not.
    host.timers().run_due(1000, [&](clap_id id) { fired.push_back(id); });  // first sight starts the clock
    host.timers().run_due(1020, [&](clap_id id) { fired.push_back(id); });
    EXPECT_EQ(fired, std::vector<clap_id>{a});
    EXPECT_TRUE(timers->unregister_timer(h, a));
    // A second unregister of the same id is refused.
    EXPECT_FALSE(timers->unregister_timer(h, a));
    fired.clear();
    // At 1200, 200 ms after the start, the 100 ms timer b fires; a no longer exists.
    host.timers().run_due(1200, [&](clap_id id) { fired.push_back(id); });
    EXPECT_EQ(fired, std::vector<clap_id>{b});

    // The table is bounded: a plugin registering without end is refused, not grown.
    std::size_t taken = host.timers().count();
    clap_id id;
    while (timers->register_timer(h, 10, &id)) ++taken;
    EXPECT_EQ(taken, HostTimers::kCapacity);

    EXPECT_TRUE(fds->register_fd(h, 7, CLAP_POSIX_FD_READ));
    // A duplicate registration of fd 7 is refused, as is a negative descriptor.
    EXPECT_FALSE(fds->register_fd(h, 7, CLAP_POSIX_FD_READ));
    EXPECT_FALSE(fds->register_fd(h, -1, CLAP_POSIX_FD_READ));
    EXPECT_TRUE(fds->modify_fd(h, 7, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_WRITE));
    std::uint32_t seen_flags = 0;
    // Overwritten for each entry, so with only fd 7 registered the final value is its flags.
    host.fds().for_each([&](int fd, std::uint32_t flags) { seen_flags = fd == 7 ? flags : 0; });
    EXPECT_EQ(seen_flags, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_WRITE);
    EXPECT_TRUE(fds->unregister_fd(h, 7));
    // Modifying an fd that is no longer registered is refused.
    EXPECT_FALSE(fds->modify_fd(h, 7, CLAP_POSIX_FD_READ));
    EXPECT_EQ(host.fds().count(), 0u);
}

TEST(Instantiate, FailuresNameThePluginAndTheReason) {
    auto entry = retained_entry(test::fixtures());
    ASSERT_TRUE(entry) << entry.error();
    const auto requests = std::make_shared<ClapRequests>();

    auto missing = instantiate(entry.value(), "org.orvella.fixture.nothing", requests);
    ASSERT_FALSE(missing);
    // Every instantiate failure reads "could not instantiate <id>: <reason>".
    EXPECT_EQ(missing.error(), "could not instantiate org.orvella.fixture.nothing: Specified plugin was not found");

    test::FixtureProbe probe;
    probe.clear();
    auto refused = instantiate(entry.value(), "org.orvella.fixture.init-fails", requests);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "could not instantiate org.orvella.fixture.init-fails: Could not instantiate");
    // The probe log shows a plugin whose init fails is destroyed before instantiate returns.
    EXPECT_EQ(probe.calls(), "create,init,destroy");  // nothing half-created is left
    // A use count of 1 means the failed instance released its share of requests.
    EXPECT_EQ(requests.use_count(), 1);

    auto bad_id = instantiate(entry.value(), "org.orvella.\xFF", requests);
    ASSERT_FALSE(bad_id);
    // The id is not valid UTF-8, and the message shows it with the invalid byte replaced.
    EXPECT_EQ(bad_id.error(), "could not instantiate org.orvella.\xEF\xBF\xBD: Specified plugin was not found");

    auto no_factory = retained_entry(test::fixture_path("no-factory"));
    // This fixture loads fine; the missing factory is reported only by instantiate.
    ASSERT_TRUE(no_factory) << no_factory.error();
    auto none = instantiate(no_factory.value(), "org.orvella.fixture.gain", requests);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "could not instantiate org.orvella.fixture.gain: No plugin factory was provided");

    // A factory without create_plugin.
    static const clap_plugin_factory empty_factory{nullptr, nullptr, nullptr};
    // A hand-built entry whose init accepts, whose deinit does nothing and whose get_factory
    // always returns empty_factory. Both are static, so the pointers stay valid for the shared
    // entry below.
    static const clap_plugin_entry built_in{
        CLAP_VERSION, [](const char*) { return true; }, [] {},
        [](const char*) -> const void* { return &empty_factory; }};
    // Wraps the hand-built entry directly, with nullptr in the first field.
    auto built = std::make_shared<const LoadedEntry>(LoadedEntry{nullptr, &built_in});
    auto no_create = instantiate(built, "x", requests);
    ASSERT_FALSE(no_create);
    EXPECT_EQ(no_create.error(), "could not instantiate x: Plugin Factory's create_plugin function is null");
}

TEST(Instantiate, ReleaseStopsDeactivatesAndDestroysInOrder) {
    auto entry = retained_entry(test::fixtures());
    ASSERT_TRUE(entry) << entry.error();
    test::FixtureProbe probe;
    probe.clear();
    auto requests = std::make_shared<ClapRequests>();
    {
        auto created = instantiate(entry.value(), "org.orvella.fixture.gain", requests);
        ASSERT_TRUE(created) << created.error();
        InstanceRef instance = created.take();
        // The live instance holds the second reference to requests.
        EXPECT_EQ(requests.use_count(), 2);
        // activate returns an empty optional on success and an error message otherwise.
        EXPECT_FALSE(instance->activate(48000, 1, 256).has_value());
        EXPECT_EQ(instance->activate(48000, 1, 256), std::optional<std::string>("Plugin was already activated"));
        // Marks processing as started, so release must stop processing before it deactivates.
        instance->note_processing_started();
    }
    // Leaving the scope released the last InstanceRef, which ran the teardown steps in the order
    // shown.
    EXPECT_EQ(probe.calls(), "create,init,activate,stop_processing,deactivate,destroy");
    EXPECT_EQ(requests.use_count(), 1);
}

TEST(Instantiate, PluginsCallingTheHostWronglyAreReportedNotFatal) {
    auto entry = retained_entry(test::fixtures());
    ASSERT_TRUE(entry) << entry.error();
    auto requests = std::make_shared<ClapRequests>();
    ::testing::internal::CaptureStderr();
    // The bad-host fixture misuses the host callbacks, yet instantiate still succeeds and each
    // misuse only produces a log line.
    auto created = instantiate(entry.value(), "org.orvella.fixture.bad-host", requests);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(lines,
              "[CLAP_HOST_ERROR] Host instance pointer is NULL\n"
              "[CLAP_HOST_ERROR] Host data pointer is NULL\n"
              "[CLAP_HOST_ERROR] Invalid parameter: Invalid param_id\n");
    EXPECT_FALSE(ClapRequests::take(requests->callback_requested));
    EXPECT_FALSE(ClapRequests::take(requests->restart_requested));
}

}  // namespace
}  // namespace orvella
