/*
 * Serves audio blocks for one plugin instance on its render thread. run waits in slices for a
 * request through the HelperPort. process_block copies the request's events, runs
 * render_instrument or process_insert on the two-channel buffer, writes the output planes and
 * reports the block finished with its processing time. The buffer and event array are made in the
 * constructor, so serving a block allocates nothing.
 */
#include "helper/render_loop.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "helper/channel_events.h"
#include "helper/time_constraint.h"
#include "ipc/helper_port.h"
#include "platform/clock.h"

namespace orvella::helper {
namespace {

// Copies the leading samples of `from` into `to` (n at most), zero-filling the rest of n when the
// source is shorter (a missing plane reads as silence).
void copy_plane(std::span<const float> from, std::span<float> to, std::size_t n) {
    // Example: a 64-sample source with n = 128 copies 64 samples and zero-fills the other 64.
    const std::size_t m = std::min(from.size(), n);
    if (m) std::memcpy(to.data(), from.data(), m * sizeof(float));
    if (n > m) std::fill(to.begin() + static_cast<std::ptrdiff_t>(m), to.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
}

}  // namespace

RenderLoop::RenderLoop(Processor processor, ipc::Channel channel, std::shared_ptr<std::atomic<bool>> stop,
                       std::uint32_t last_seen)
    : port_(std::move(channel)),
      processor_(std::move(processor)),
      stop_(std::move(stop)),
      last_seen_(last_seen),
      buffer_(2, port_.channel().max_frames) {
    events_.fill(ipc::EventRecord{});
    port_.mark_running();
}

void RenderLoop::run() {
    for (;;) {
        if (stop_->load(std::memory_order_acquire)) return;
        // A served block loops straight back; only an empty slice leads to the closing check, so
        // requested blocks are served before the loop ends.
        if (serve_next(platform::monotonic_ns() + kWaitSliceNanos)) continue;
        if (port_.closing()) return;
    }
}

bool RenderLoop::serve_next(std::uint64_t deadline_ns) {
    const auto request = port_.wait_for_request(last_seen_, deadline_ns);
    if (!request) return false;
    process_block(*request);
    return true;
}

void RenderLoop::process_block(std::uint32_t request_value) {
    // Stored first, so the next wait looks for a request newer than this one.
    last_seen_ = request_value;
    const ipc::RequestSlot request = port_.read_request_slot();
    // Clamped so that a request for more frames than the channel's maximum cannot run past the
    // buffer or the planes.
    const std::uint32_t n = std::min(request.frames, port_.channel().max_frames);
    const std::size_t event_count = port_.copy_events(events_, request.event_count);
    // Timing starts after the events are copied and covers processing and the output copy.
    const std::uint64_t t0 = platform::monotonic_ns();
    buffer_.set_frames(n);
    const bool reset = (request.flags & kFlagReset) != 0;
    // A failure inside the processor must not take the helper down with every other
    // instance; the block is acknowledged with whatever the buffer holds.
    try {
        if (auto* instrument = std::get_if<std::unique_ptr<Instrument>>(&processor_))
            render_instrument(**instrument, reset, event_count, n);
        else
            process_insert(*std::get<std::unique_ptr<Insert>>(processor_), reset, event_count, n);
    } catch (...) {
    }
    for (std::size_t j = 0; j < 2; ++j) {
        std::span<float> out = port_.output_plane(j);
        if (out.empty()) continue;  // a missing output plane is skipped
        // Writes n samples per channel, which are whatever the buffer holds when the processor
        // threw.
        std::memcpy(out.data(), buffer_.channel(j).data(), n * sizeof(float));
    }
    const std::uint64_t t1 = platform::monotonic_ns();
    // A clock that did not advance reports 0 instead of wrapping.
    port_.finish_block(request.block_id, t1 > t0 ? t1 - t0 : 0);
}

void RenderLoop::render_instrument(Instrument& instrument, bool all_notes_off, std::size_t event_count, std::uint32_t n) {
    // Notes are cut before the block's events are sent, so a note started in the same block
    // survives the reset.
    if (all_notes_off) instrument.all_notes_off();
    for (std::size_t k = 0; k < event_count; ++k)
        if (auto event = instrument_event(events_[k], n)) instrument.send(*event);
    for (std::size_t c = 0; c < 2; ++c) {
        std::span<float> samples = buffer_.channel_mut(c);
        // Cleared so the instrument starts from silence, not from the previous block's output.
        std::fill(samples.begin(), samples.end(), 0.0f);
    }
    instrument.render(buffer_, 0, n);
}

void RenderLoop::process_insert(Insert& insert, bool reset, std::size_t event_count, std::uint32_t n) {
    if (reset) insert.reset();
    for (std::size_t k = 0; k < event_count; ++k) {
        // An insert takes only parameter events; every other kind is skipped.
        if (events_[k].kind != kEventParameter) continue;
        const ParamKey key(events_[k].data);
        (void)insert.set_parameter(key.text(), events_[k].value);
    }
    for (std::size_t c = 0; c < 2; ++c) copy_plane(port_.input_plane(c), buffer_.channel_mut(c), n);
    insert.process(buffer_, 0, n);
}

void run_render_loop(Processor processor, ipc::Channel channel, std::shared_ptr<std::atomic<bool>> stop,
                     std::uint32_t last_seen) {
    raise_to_time_constraint(channel.block_period_ns());
    // Heap-held: the event copy alone is 12 KiB, too much for some plugins' stack budgets.
    auto loop = std::make_unique<RenderLoop>(std::move(processor), std::move(channel), std::move(stop), last_seen);
    loop->run();
}

}  // namespace orvella::helper
