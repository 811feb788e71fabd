#include "helper/plugin_services.h"

#include "helper/helper.h"

#include "orvella/platform/autorelease_scope.h"
#include "orvella/plugin_host/clap/clap_unit.h"
#include "orvella/plugin_host/descriptor_watch.h"
#include "orvella/plugin_host/vst3/editor_run_loop.h"
#include "platform/clock.h"

#include <poll.h>

#include <array>

namespace orvella::helper {

namespace {

using namespace clap;

// Calls the plugin's fd handler for every watched descriptor that is ready, without waiting. The
// rule for a closed descriptor or one in error is the VST3 run loop's (descriptor_state).
void run_ready_fds(PluginInstance& instance) {
    const auto* support = instance.ext<clap_plugin_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);
    if (!support || !support->on_fd) return;
    std::array<pollfd, HostFds::kCapacity> watched{};
    std::array<std::uint32_t, HostFds::kCapacity> wanted{};
    nfds_t count = 0;
    instance.host().fds().for_each([&](int fd, std::uint32_t flags) {
        if (count == watched.size()) return;
        short events = 0;
        if (flags & CLAP_POSIX_FD_READ) events |= POLLIN;
        if (flags & CLAP_POSIX_FD_WRITE) events |= POLLOUT;
        watched[count] = pollfd{fd, events, 0};
        wanted[count] = flags;
        ++count;
    });
    if (count == 0 || poll(watched.data(), count, 0) <= 0) return;
    for (nfds_t i = 0; i < count; ++i) {
        const short ready = watched[i].revents;
        const DescriptorState state = descriptor_state(ready);
        if (state == DescriptorState::quiet) continue;
        std::uint32_t flags = 0;
        if ((ready & POLLIN) && (wanted[i] & CLAP_POSIX_FD_READ)) flags |= CLAP_POSIX_FD_READ;
        if ((ready & POLLOUT) && (wanted[i] & CLAP_POSIX_FD_WRITE)) flags |= CLAP_POSIX_FD_WRITE;
        if (ready & (POLLERR | POLLHUP | POLLNVAL)) flags |= CLAP_POSIX_FD_ERROR;
        // An ended descriptor is reported once, as the standard's error, and watched no more:
        // dropped before the call, so that a descriptor the plugin registers anew in it stays.
        if (state == DescriptorState::ended) instance.host().fds().remove(watched[i].fd);
        if (flags != 0) support->on_fd(instance.plugin(), watched[i].fd, flags);
    }
}

}  // namespace

void service_plugin_hosts(Helper& helper) {
    const std::uint64_t now_ms = platform::monotonic_ns() / 1'000'000;
    // VST3 editors share one run loop, which also serves handlers whose unit is gone.
    EditorRunLoop& vst3_run_loop = EditorRunLoop::shared();
    if (!vst3_run_loop.idle()) {
        platform::AutoreleaseScope pool;
        vst3_run_loop.turn(EditorRunLoop::Clock::now());
    }
    for (auto& [number, instance] : helper.instances) {
        ClapUnit* unit = instance.unit->clap();
        if (!unit) continue;
        PluginInstance& plugin = *unit->plugin().instance;
        if (plugin.host().timers().count() == 0 && plugin.host().fds().count() == 0) continue;
        platform::AutoreleaseScope pool;
        plugin.run_due_timers(now_ms);
        run_ready_fds(plugin);
    }
}

}  // namespace orvella::helper
