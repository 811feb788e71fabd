#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "orvella/midi.h"
#include "orvella/plugin_host/cell.h"
#include "orvella/plugin_host/live_event_queue.h"
#include "orvella/plugin_host/vst3/processor.h"

namespace orvella {

// A VST3 instrument as an engine instrument, run by a render thread. Notes become the plugin's
// note events; controllers, pitch bend and channel pressure reach it only through its MIDI
// mapping, as parameter changes. Events wait in a queue (room for 512, held inline) for the
// next render, which only tries to take the unit's render cell. A table of held notes lets
// all notes off end exactly the notes that were started. Allocates nothing and never waits.
class Vst3LiveInstrument final : public Instrument {
public:
    Vst3LiveInstrument(std::shared_ptr<Vst3Cell> cell, std::string name, std::size_t max_block,
                       std::uint32_t latency);

    // Queues a copy; a full queue (512) drops the new event, unless it is a note-off, which takes
    // the place of the newest event of another kind.
    void send(const Event& event) override;
    // One plugin block, added into frames start .. start + frames of the buffer. The queue is
    // empty afterwards, except that a block skipped because the cell was busy or because it had
    // no usable frame count keeps every event for the start of the next block. Events take
    // effect, and update the table of held notes, in frame order.
    void render(AudioBuffer& buffer, std::size_t start, std::size_t frames) override;
    // Empties the queue and queues a note-off for every held note (they reach the plugin with the
    // next render that gets the cell).
    void all_notes_off() override;
    std::size_t latency_frames() const override { return latency_; }
    std::string_view name() const override { return name_; }

    std::size_t queued() const { return queue_.size(); }
    bool held(std::uint8_t channel, std::uint8_t key) const { return held_[channel & 15][key & 127]; }

private:
    void pass_on(Vst3Processor& p, const Event& event, std::int32_t offset);

    std::string name_;
    LiveEventQueue queue_;
    std::array<std::array<bool, 128>, 16> held_{};
    std::shared_ptr<Vst3Cell> cell_;
    std::size_t max_block_;
    std::uint32_t latency_;
};

}  // namespace orvella
