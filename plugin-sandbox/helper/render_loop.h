#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "helper/processor.h"
#include "ipc/channel.h"
#include "ipc/helper_port.h"

namespace orvella::helper {

// How long one kernel wait slice lasts; the stop flag and the channel's closing word are looked
// at between slices, so ending a render thread takes at most this long plus the block in progress.
inline constexpr std::uint64_t kWaitSliceNanos = 100'000'000;

// One render thread's state: the processor, the channel's port, the stop flag, the request value
// of the last block taken, and the block's buffer (2 channels x maximum frames) and event copy,
// all made before the first block so that serving a block allocates nothing. Constructing it
// stores 1 in the channel's running word.
class RenderLoop {
public:
    RenderLoop(Processor processor, ipc::Channel channel, std::shared_ptr<std::atomic<bool>> stop,
               std::uint32_t last_seen);

    // Serves blocks until the stop flag is set, or a whole wait slice passes without a block
    // while the channel's closing word is set.
    void run();
    // Waits for one block until the deadline and serves it; false when none came.
    bool serve_next(std::uint64_t deadline_ns);

private:
    void process_block(std::uint32_t request_value);
    void render_instrument(Instrument& instrument, bool all_notes_off, std::size_t event_count, std::uint32_t n);
    void process_insert(Insert& insert, bool reset, std::size_t event_count, std::uint32_t n);

    // Released in reverse: the event copy and buffer, the stop flag, the processor (the plugin's
    // audio side), and last the channel's mapping.
    ipc::HelperPort port_;
    Processor processor_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::uint32_t last_seen_;
    AudioBuffer buffer_;
    std::array<ipc::EventRecord, ipc::layout::max_events> events_;
};

// The body of a render thread: raises the thread to the time-constraint class, marks the channel
// running, then serves blocks until the stop flag is set or a whole slice passes without a block
// while the closing word is set. The processor is already prepared for the channel's sample rate
// and maximum frames. Everything is released (the channel unmapped) when it returns.
void run_render_loop(Processor processor, ipc::Channel channel, std::shared_ptr<std::atomic<bool>> stop,
                     std::uint32_t last_seen);

}  // namespace orvella::helper
