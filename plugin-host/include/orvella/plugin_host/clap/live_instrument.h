#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "orvella/clap_host/hosted.h"
#include "orvella/midi.h"
#include "orvella/plugin_host/cell.h"
#include "orvella/plugin_host/live_event_queue.h"

namespace orvella {

// A CLAP instrument as an engine instrument, run by a render thread. Events wait in a queue
// (room for 512, held inline) for the next render, which only tries to take the unit's
// render cell. Allocates nothing and never waits.
class ClapLiveInstrument final : public Instrument {
public:
    ClapLiveInstrument(std::shared_ptr<RenderCell<HostedProcessor>> cell, std::string name, std::size_t max_block,
                       std::uint32_t latency);

    // Queues a copy; a full queue (512) drops the new event, unless it is a note-off, which takes
    // the place of the newest event of another kind.
    void send(const Event& event) override;
    // One plugin block, added into frames start .. start + frames of the buffer. The queue is
    // empty afterwards, except that a block skipped because the cell was busy or because it had
    // no usable frame count keeps every event for the start of the next block. Events take
    // effect, and update the table of held notes, in frame order.
    void render(AudioBuffer& buffer, std::size_t start, std::size_t frames) override;
    // Empties the queue and resets the plugin; when the cell is busy the reset is made before
    // the next block instead. Every note the plugin still holds also gets a note-off at time 0 of
    // the next block that reaches the plugin, after the reset: some plugins' reset leaves their
    // voices sounding.
    void all_notes_off() override;
    std::size_t latency_frames() const override { return latency_; }
    std::string_view name() const override { return name_; }

    std::size_t queued() const { return queue_.size(); }
    bool reset_pending() const { return reset_pending_; }
    bool holds(std::uint8_t channel, std::uint8_t key) const { return held_[channel & 0x0F][key & 0x7F]; }

private:
    void release_held_notes(HostedProcessor& processor);

    std::shared_ptr<RenderCell<HostedProcessor>> cell_;
    std::string name_;
    LiveEventQueue queue_;
    std::size_t max_block_;
    std::uint32_t latency_;
    bool reset_pending_ = false;
    // held_[channel][key]: the plugin was sent a note-on and no note-off since. Notes go out on
    // the plugin's one note port, in its dialect, so channel and key name a note.
    std::array<std::array<bool, 128>, 16> held_{};
    bool release_pending_ = false;
};

}  // namespace orvella
