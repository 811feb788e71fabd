/*
 * Plays a CLAP plugin as an instrument: events queued by send are turned, once per block, into
 * note and MIDI events for the shared processor, whose main output is then added into the buffer.
 * render only runs when it gets the cell without waiting. Pending reset and release flags carry
 * all_notes_off over blocks that found the cell busy. A table of held notes per channel and key
 * follows each note-on and note-off, so a release can end every sounding note.
 */
#include "orvella/plugin_host/clap/live_instrument.h"

#include <algorithm>

namespace orvella {

ClapLiveInstrument::ClapLiveInstrument(std::shared_ptr<RenderCell<HostedProcessor>> cell, std::string name,
                                       std::size_t max_block, std::uint32_t latency)
    : cell_(std::move(cell)), name_(std::move(name)), max_block_(max_block), latency_(latency) {}

void ClapLiveInstrument::send(const Event& event) { queue_.push(event); }

void ClapLiveInstrument::render(AudioBuffer& buffer, std::size_t start, std::size_t frames) {
    if (!queue_.block_usable(buffer.frames(), start, frames, max_block_)) return;
    const auto held = cell_->try_hold();
    HostedProcessor* processor = queue_.content_for_block(held, frames);
    if (!processor) return;
    // Event times are clamped to this last frame, so an event stamped later than the block plays
    // at its final frame.
    const std::uint64_t last = frames - 1;
    if (reset_pending_) {
        reset_pending_ = false;
        processor->reset();
    }
    if (release_pending_) {
        release_pending_ = false;
        release_held_notes(*processor);
    }

    // The table of held notes follows the plugin, which gets its events in frame order.
    queue_.order_by_frame(last);
    for (const Event& event : queue_) {
        const auto t = static_cast<std::uint32_t>(std::min<std::uint64_t>(event.time, last));
        // Only the low four bits are kept, so the channel is always 0 to 15; for example 17
        // becomes 1.
        const std::uint8_t ch = event.channel & 0x0F;
        switch (event.kind) {
            case std::uint8_t(EventKind::NoteOn):
                held_[ch][std::min<std::uint8_t>(event.data1, 127)] = true;
                // Velocity 0 to 127 maps to 0.0 to 1.0; for example 64 gives about 0.504.
                processor->push_note(t, ch, event.data1, true, event.data2 / 127.0);
                break;
            case std::uint8_t(EventKind::NoteOff):
                held_[ch][std::min<std::uint8_t>(event.data1, 127)] = false;
                processor->push_note(t, ch, event.data1, false, 0.0);
                break;
            case std::uint8_t(EventKind::ControlChange):
                // A three-byte MIDI message packed from the low byte up: status, controller,
                // value. For example channel 2, controller 7, value 100 gives 0x6407B2.
                processor->push_midi(t, (0xB0u + ch) | (std::uint32_t(std::min<std::uint8_t>(event.data1, 127)) << 8) |
                                            (std::uint32_t(std::min<std::uint8_t>(event.data2, 127)) << 16));
                break;
            case std::uint8_t(EventKind::PitchBend): {
                // The bend range -8192 to 8191 is shifted to 0 to 16383 and split into low and
                // high 7-bit bytes; for example bend 0 becomes 8192, giving low 0, high 64, and
                // 0x4000E0 on channel 0.
                const int v = std::clamp<int>(event.bend, -8192, 8191) + 8192;
                processor->push_midi(t, (0xE0u + ch) | (std::uint32_t(v % 128) << 8) | (std::uint32_t(v / 128) << 16));
                break;
            }
            case std::uint8_t(EventKind::ChannelPressure):
                processor->push_midi(t, (0xD0u + ch) | (std::uint32_t(std::min<std::uint8_t>(event.data1, 127)) << 8));
                break;
            default:
                break;  // unknown kinds are ignored
        }
    }
    // The events are consumed here, even when the block below then fails to process.
    queue_.clear();

    processor->silence_inputs(frames);
    // A non-null result is an error, and the buffer is then left as it was.
    if (processor->process_block(frames) != nullptr) return;

    const PortLayout& layout = processor->layout();
    const std::size_t l = layout.main_output_channels();
    if (l == 0 || buffer.channel_count() == 0) return;
    // n keeps the writes within the frames the buffer has after start.
    const std::size_t n = std::min(frames, buffer.frames() - start);
    auto& output = processor->output_port(*layout.main_output);
    for (std::size_t i = 0; i < buffer.channel_count(); ++i) {
        // Buffer channels beyond the plugin's outputs repeat its last one, so a mono plugin feeds
        // both sides of a stereo buffer. The samples are added to what the buffer already holds,
        // not copied over it.
        const auto& source = output[std::min(i, l - 1)];
        auto target = buffer.channel_range_mut(i, start, n);
        for (std::size_t k = 0; k < target.size(); ++k) target[k] += source[k];
    }
}

// Note-offs at time 0 for every held note; the event list's own bound (it drops what does not
// fit) keeps this within the block's preallocated events.
void ClapLiveInstrument::release_held_notes(HostedProcessor& processor) {
    for (std::uint8_t ch = 0; ch < held_.size(); ++ch)
        for (std::uint8_t key = 0; key < held_[ch].size(); ++key)
            if (held_[ch][key]) {
                held_[ch][key] = false;
                // Each note ends at frame 0, at the start of the block.
                processor.push_note(0, ch, key, false, 0.0);
            }
}

void ClapLiveInstrument::all_notes_off() {
    // Dropping the queue keeps a note-on sent before this call from starting once the release has
    // gone out.
    queue_.clear();
    release_pending_ = true;  // survives blocks skipped on a busy cell, like the reset
    auto held = cell_->try_hold();
    if (!held.locked()) {
        reset_pending_ = true;  // made before the next block that gets the cell
        return;
    }
    // With the cell held the reset happens at once, while the note-offs still wait for the next
    // render through release_pending_.
    if (HostedProcessor* processor = held.content()) processor->reset();
}

}  // namespace orvella
