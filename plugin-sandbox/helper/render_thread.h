#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "helper/processor.h"
#include "ipc/channel.h"

namespace orvella::helper {

class RenderThread;

// A started render thread or the message saying why it could not be started.
struct RenderThreadOrError;

// The handle of one instance's render thread. Dropping it sets the stop flag and joins the
// thread (at most one wait slice plus the block in progress), discarding its outcome.
class RenderThread {
public:
    // Starts a thread named "render " followed by the plugin's name, with the platform's default
    // stack, running the render loop; the thread owns the processor, the channel and its
    // reference to the stop flag. On failure both are released before this returns.
    static RenderThreadOrError start(std::string_view plugin_name, Processor processor, ipc::Channel channel,
                                     std::uint32_t last_seen);

    RenderThread(RenderThread&& other) noexcept;
    RenderThread& operator=(RenderThread&& other) noexcept;
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;
    ~RenderThread();

private:
    RenderThread(std::shared_ptr<std::atomic<bool>> stop, pthread_t thread) : stop_(std::move(stop)), join_handle_(thread) {}
    void stop_and_join();

    std::shared_ptr<std::atomic<bool>> stop_;
    std::optional<pthread_t> join_handle_;
};

struct RenderThreadOrError {
    std::optional<RenderThread> thread;
    std::string error;
};

// The thread name for a plugin: "render " and the name, cut to what the system keeps (15 bytes
// on Linux) without splitting a UTF-8 character.
std::string render_thread_name(std::string_view plugin_name);

}  // namespace orvella::helper
