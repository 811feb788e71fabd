#include "helper/plugin_services.h"

#include "helper/helper.h"

#include "orvella/platform/autorelease_scope.h"
#include "orvella/plugin_host/clap/clap_unit.h"
#include "orvella/plugin_host/vst3/vst3_unit.h"
#include "platform/clock.h"

#include <poll.h>

#include <array>
#include <vector>

namespace orvella::helper {

namespace {

using namespace clap;

// Calls the plugin's fd handler for every watched descriptor that is ready, without waiting.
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
        std::uint32_t flags = 0;
        if ((ready & POLLIN) && (wanted[i] & CLAP_POSIX_FD_READ)) flags |= CLAP_POSIX_FD_READ;
        if ((ready & POLLOUT) && (wanted[i] & CLAP_POSIX_FD_WRITE)) flags |= CLAP_POSIX_FD_WRITE;
        if (ready & (POLLERR | POLLHUP | POLLNVAL)) flags |= CLAP_POSIX_FD_ERROR;
        if (flags != 0) support->on_fd(instance.plugin(), watched[i].fd, flags);
    }
}

// The plug frame is a VST3 editor's run loop: its readable descriptors, then its due timers.
void service_run_loop(PlugFrame& frame) {
    const std::vector<int> fds = frame.watched_descriptors();
    if (!fds.empty()) {
        std::vector<pollfd> watched;
        watched.reserve(fds.size());
        for (int fd : fds) watched.push_back(pollfd{fd, POLLIN, 0});
        if (poll(watched.data(), watched.size(), 0) > 0)
            for (const pollfd& p : watched)
                if (p.revents & (POLLIN | POLLERR | POLLHUP)) frame.on_readable(p.fd);
    }
    frame.run_due_timers(PlugFrame::Clock::now());
}

}  // namespace

void service_plugin_hosts(Helper& helper) {
    const std::uint64_t now_ms = platform::monotonic_ns() / 1'000'000;
    for (auto& [number, instance] : helper.instances) {
        if (Vst3Unit* vst3 = instance.unit->vst3()) {
            if (PlugFrame* frame = vst3->frame()) {
                platform::AutoreleaseScope pool;
                service_run_loop(*frame);
            }
            continue;
        }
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
