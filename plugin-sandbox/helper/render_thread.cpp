/*
 * Starts and stops one render thread per instance with pthreads. start packs the processor,
 * channel, stop flag and last request value into a heap Payload, which thread_main adopts and
 * passes to run_render_loop. The RenderThread handle keeps the stop flag and join handle;
 * stop_and_join sets the flag and joins whenever the handle is replaced or destroyed.
 */
#include "helper/render_thread.h"

#include <utility>

#include "helper/render_loop.h"
#include "orvella/platform/os_error.h"
#include <cstring>

namespace orvella::helper {

using platform::os_error_text;
namespace {

// Linux keeps 16 bytes of a thread name, including the terminating zero.
constexpr std::size_t kThreadNameBytes = 15;


struct Payload {
    std::string name;
    Processor processor;
    ipc::Channel channel;
    std::shared_ptr<std::atomic<bool>> stop;
    std::uint32_t last_seen;
};

void* thread_main(void* raw) {
    std::unique_ptr<Payload> payload(static_cast<Payload*>(raw));
    pthread_setname_np(pthread_self(), payload->name.c_str());
    run_render_loop(std::move(payload->processor), std::move(payload->channel), std::move(payload->stop),
                    payload->last_seen);
    return nullptr;
}

}  // namespace

std::string render_thread_name(std::string_view plugin_name) {
    std::string name = "render " + std::string(plugin_name);
    if (name.size() <= kThreadNameBytes) return name;
    std::size_t cut = kThreadNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // continuation byte
    name.resize(cut);
    return name;
}

RenderThreadOrError RenderThread::start(std::string_view plugin_name, Processor processor, ipc::Channel channel,
                                        std::uint32_t last_seen) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto payload = std::make_unique<Payload>(
        Payload{render_thread_name(plugin_name), std::move(processor), std::move(channel), stop, last_seen});
    pthread_t thread{};
    const int error = pthread_create(&thread, nullptr, thread_main, payload.get());
    // On failure, payload still owns the processor and channel and releases them on return.
    if (error != 0) return {std::nullopt, "cannot start the render thread: " + os_error_text(error)};
    payload.release();  // the thread owns it now
    return {RenderThread(std::move(stop), thread), {}};
}

RenderThread::RenderThread(RenderThread&& other) noexcept
    : stop_(std::move(other.stop_)), join_handle_(std::exchange(other.join_handle_, std::nullopt)) {}

RenderThread& RenderThread::operator=(RenderThread&& other) noexcept {
    if (this != &other) {
        // The thread this handle already runs is stopped and joined before another is taken over.
        stop_and_join();
        stop_ = std::move(other.stop_);
        join_handle_ = std::exchange(other.join_handle_, std::nullopt);
    }
    return *this;
}

RenderThread::~RenderThread() { stop_and_join(); }

void RenderThread::stop_and_join() {
    if (stop_) stop_->store(true, std::memory_order_release);
    if (join_handle_) {
        pthread_join(*join_handle_, nullptr);
        join_handle_.reset();
    }
    stop_.reset();
}

}  // namespace orvella::helper
