/*
 * Runs a VST3 instrument from MIDI-style events. send only queues an event. When the shared cell
 * can be held, render orders the queue by frame, turns each event into a VST3 note event or a
 * parameter change through the processor's MIDI map, runs the processor and adds its output into
 * the buffer. A per-channel table of held notes lets all_notes_off queue note-offs for exactly the
 * notes still held.
 */
#include "orvella/plugin_host/vst3/live_instrument.h"

#include "orvella/vst3/controller.h"

#include <algorithm>

namespace orvella {

using vst3::kNoteOnEvent;
using vst3::kNoteOffEvent;
using vst3::ParamID;
using vst3::kPitchBend;
using vst3::kAfterTouch;

Vst3LiveInstrument::Vst3LiveInstrument(std::shared_ptr<Vst3Cell> cell, std::string name, std::size_t max_block,
                                       std::uint32_t latency)
    : name_(std::move(name)), cell_(std::move(cell)), max_block_(max_block), latency_(latency) {}

void Vst3LiveInstrument::send(const Event& event) { queue_.push(event); }

void Vst3LiveInstrument::pass_on(Vst3Processor& p, const Event& event, std::int32_t offset) {
    // The channel is masked to 0..15, so channel 17 becomes 1.
    const std::uint8_t c = event.channel & 15;
    // The map is a flat table with kMidiMapControllers entries per channel, indexed by channel
    // first.
    auto map = [&](std::size_t number) { return p.midi_map[std::size_t(c) * kMidiMapControllers + number]; };
    switch (event.kind) {
        case std::uint8_t(EventKind::NoteOn):
        case std::uint8_t(EventKind::NoteOff): {
            const bool on = event.kind == std::uint8_t(EventKind::NoteOn);
            // One clamped key for the table and the event alike, so that a later note-off from
            // all notes off ends the very note that was started.
            const auto key = std::min<std::uint8_t>(event.data1, 127);
            // The table is updated before the delivery checks, so a note dropped because the list
            // is full or the plugin takes no events still counts as held.
            held_[c][key] = on;
            if (!p.has_event_input || p.events->full()) return;
            vst3::Event v{};
            v.bus_index = 0;
            v.sample_offset = offset;
            v.type = on ? kNoteOnEvent : kNoteOffEvent;
            if (on) {
                // Velocity 0..127 is scaled to 0.0..1.0, so 127 gives 1.0 and 64 gives about
                // 0.504.
                v.note_on = {c, key, 0.0f, std::min<std::uint8_t>(event.data2, 127) / 127.0f, 0, -1};
            } else {
                v.note_off = {c, key, 0.0f, -1, 0.0f};
            }
            p.events->addEvent(&v);
            return;
        }
        case std::uint8_t(EventKind::ControlChange): {
            const std::int32_t id = map(std::min<std::uint8_t>(event.data1, 127));
            // Controllers with no mapped parameter are dropped. A value of 127 becomes 1.0.
            if (id != kUnmapped) p.input_changes->push(ParamID(id), offset, std::min<std::uint8_t>(event.data2, 127) / 127.0);
            return;
        }
        case std::uint8_t(EventKind::PitchBend): {
            const std::int32_t id = map(kPitchBend);
            // A bend of -8192 gives 0.0, 0 gives 8192/16383 (about 0.50003) and 8191 gives 1.0.
            // Anything outside that range is clamped.
            if (id != kUnmapped) p.input_changes->push(ParamID(id), offset, std::clamp((event.bend + 8192) / 16383.0, 0.0, 1.0));
            return;
        }
        case std::uint8_t(EventKind::ChannelPressure): {
            const std::int32_t id = map(kAfterTouch);
            if (id != kUnmapped) p.input_changes->push(ParamID(id), offset, std::min<std::uint8_t>(event.data1, 127) / 127.0);
            return;
        }
        default:
            return;
    }
}

void Vst3LiveInstrument::render(AudioBuffer& buffer, std::size_t start, std::size_t frames) {
    if (!queue_.block_usable(buffer.frames(), start, frames, max_block_)) return;
    const auto held = cell_->try_hold();
    Vst3Processor* p = queue_.content_for_block(held, frames);
    if (!p) return;
    const std::uint64_t last = frames - 1;
    // The table of held notes follows the plugin, which gets its events in frame order.
    queue_.order_by_frame(last);
    for (const Event& event : queue_) {
        // Event times past the block are clamped to its last frame, so a late event still plays in
        // this block.
        pass_on(*p, event, static_cast<std::int32_t>(std::min<std::uint64_t>(event.time, last)));
    }
    // The queue is emptied before processing, so its events are not sent again even if process
    // fails.
    queue_.clear();
    p->inputs.silence(frames);
    if (!p->process(frames)) return;
    const std::size_t o = p->main_output_channels();
    // m is the number of frames left in the buffer after start, which caps how many output frames
    // are written.
    const std::size_t m = std::min(frames, buffer.frames() - start);
    if (o == 0) return;
    for (std::size_t j = 0; j < buffer.channel_count(); ++j) {
        const float* source = p->outputs.channel(*p->output_main, std::min(j, o - 1));
        auto target = buffer.channel_range_mut(j, start, m);
        // The output is summed into the buffer, keeping what it already held.
        for (std::size_t k = 0; k < target.size(); ++k) target[k] += source[k];
    }
}

void Vst3LiveInstrument::all_notes_off() {
    // Events already queued are discarded. Then one note-off at frame 0 is queued for each held
    // note, to be delivered on the next render.
    queue_.clear();
    for (std::uint8_t c = 0; c < 16; ++c) {
        for (std::uint8_t key = 0; key < 128; ++key) {
            if (!held_[c][key]) continue;
            held_[c][key] = false;
            queue_.push(Event::note_off(0, c, key));
        }
    }
}

}  // namespace orvella
