#include "helper/serve.h"

#include "helper/diagnostics.h"
#include "helper/helper.h"
#include "helper/out.h"
#include "helper/periodic_passes.h"
#include "helper/plugin_services.h"
#include "helper/reader.h"
#include "helper/request_queue.h"

#include "platform/app/application.h"
#include "orvella/platform/autorelease_scope.h"
#include "orvella/platform/os_error.h"
#include "platform/clock.h"
#include "platform/main_thread.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace orvella::helper {

namespace {

constexpr auto request_wait = std::chrono::milliseconds(4);
constexpr std::uint64_t plugin_pass_ns = 16'000'000;
constexpr std::uint64_t window_pass_ns = 200'000'000;

// True, with the mark moved to a fresh reading, when at least period_ns passed since the mark.
// A clock reading earlier than the mark skips the pass.
bool pass_due(std::uint64_t& mark, std::uint64_t period_ns) {
    const std::uint64_t now = platform::monotonic_ns();
    if (now < mark || now - mark < period_ns) return false;
    mark = platform::monotonic_ns();
    return true;
}

struct MainLoop {
    Helper helper;
    Out out;
    RequestReceiver requests;
    std::shared_ptr<platform::Application> app;
    pid_t parent_pid;
    std::uint64_t plugin_mark;
    std::uint64_t window_mark;

    void answer(const nlohmann::json& request) { out.send(helper.handle(*app, request)); }

    // Waits up to 4 ms for a request, then answers it and everything queued behind it.
    // False once the reader has ended and the queue is empty.
    bool answer_requests() {
        nlohmann::json request;
        switch (requests.receive_until(std::chrono::steady_clock::now() + request_wait, request)) {
            case RequestQueue::Status::closed:
                return false;
            case RequestQueue::Status::timed_out:
                return true;
            case RequestQueue::Status::received:
                break;
        }
        answer(request);
        while (auto more = requests.try_receive()) answer(*more);
        return true;
    }

    void pump_events() {
        platform::AutoreleaseScope pool;
        while (auto event = app->next_event()) app->send_event(*event);
        app->update_windows();
        service_plugin_hosts(helper);
    }

    void plugin_pass() {
        std::vector<nlohmann::json> pending;
        for (auto& [number, instance] : helper.instances) {
            take_host_requests(*app, number, instance, pending);
            refresh_editor_window(*app, number, instance, pending);
        }
        for (const auto& event : pending) out.send(event);
    }

    void run() {
        while (answer_requests()) {
            pump_events();
            if (pass_due(plugin_mark, plugin_pass_ns)) plugin_pass();
            if (pass_due(window_mark, window_pass_ns)) raise_editor_windows(*app, helper, parent_pid);
        }
    }

    [[noreturn]] void shut_down() {
        {
            platform::AutoreleaseScope pool;
            for (auto it = helper.instances.begin(); it != helper.instances.end();) it = helper.instances.erase(it);
        }
        app.reset();
        { RequestReceiver dropped = std::move(requests); }
        out.close();
        // Plugin libraries stay loaded to the end and their static destructors may not survive
        // running at exit, so leave without running them, once buffered text is out.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        _exit(0);
    }
};


}  // namespace

int take_protocol_descriptor() {
    const int protocol_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int saved_errno = errno;
    (void)dup2(STDERR_FILENO, STDOUT_FILENO);  // without it the protocol is merely less protected
    errno = saved_errno;
    return protocol_fd;
}

void run_serve() {
    // A crashing plugin leaves no core file; failing to say so is harmless.
    const rlimit no_core{0, 0};
    (void)setrlimit(RLIMIT_CORE, &no_core);
    // A host that closes its end of the pipe must not kill the helper through a signal; the
    // failed write is dropped instead.
    signal(SIGPIPE, SIG_IGN);

    const int protocol_fd = take_protocol_descriptor();
    if (protocol_fd < 0) fatal("cannot keep a private copy of standard output: " + platform::os_error_text(errno));

    auto [sender, receiver] = RequestQueue::make();
    try {
        std::thread(serve, std::move(sender), STDIN_FILENO).detach();
    } catch (const std::system_error& e) {
        fatal(std::string("cannot start the reader thread: ") + e.what());
    }

    if (!platform::is_main_thread()) fatal("the helper's main loop runs on the main thread");

    auto app = platform::Application::shared();
    app->set_activation_policy(platform::ActivationPolicy::accessory);
    app->finish_launching();

    const pid_t parent_pid = getppid();
    const std::uint64_t now = platform::monotonic_ns();
    MainLoop loop{Helper{}, Out(protocol_fd), std::move(receiver), std::move(app), parent_pid, now, now};
    loop.run();
    loop.shut_down();
}

}  // namespace orvella::helper
