#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "orvella/midi.h"
#include "orvella/stable_sort_in_place.h"

namespace orvella {

// The events a live plugin instrument (CLAP or VST3) keeps between its send calls and the next
// render that reaches the plugin: up to kMaxQueuedEvents held inline, in the order they were
// sent. Both instruments use this one queue so that what survives a full queue or a skipped block
// stays the same for both formats. Touched only by the render thread that owns the instrument; it
// needs no lock and never allocates.
class LiveEventQueue {
public:
    static constexpr std::size_t kCapacity = kMaxQueuedEvents;
    // No last frame: times are compared as they are.
    static constexpr std::uint64_t kNoLastFrame = std::numeric_limits<std::uint64_t>::max();

    // Appends a copy (true). When the queue is full, a note-off still gets in: a note-off lost
    // would leave its note sounding for good, while any other event lost costs at most one late
    // or missing change. It takes the place of the newest event that is not a note-off (so the
    // events played first stay, as they do when anything else meets a full queue, and a note-on
    // given up this way never starts a note that could hang). Only when every queued event is a
    // note-off is a note-off dropped (false); any other event meeting a full queue is dropped.
    bool push(const Event& event) {
        if (count_ < kCapacity) {
            events_[count_++] = event;
            return true;
        }
        if (event.kind != std::uint8_t(EventKind::NoteOff)) return false;
        for (std::size_t i = count_; i-- > 0;) {
            if (events_[i].kind == std::uint8_t(EventKind::NoteOff)) continue;
            for (std::size_t k = i; k + 1 < count_; ++k) events_[k] = events_[k + 1];
            events_[count_ - 1] = event;
            return true;
        }
        return false;
    }

    const Event* begin() const { return events_.data(); }
    const Event* end() const { return events_.data() + count_; }
    std::size_t size() const { return count_; }

    // The events reached the plugin, or were given up.
    void clear() { count_ = 0; }

    // Puts the events in the order in which the plugin receives them: by frame, a time past
    // last_frame counting as last_frame, events of one frame in the order they were sent. The
    // hosts hand the plugin its events in this order, so whoever follows what the plugin holds
    // must read them in it too.
    void order_by_frame(std::uint64_t last_frame) {
        stable_sort_in_place(events_.begin(), events_.begin() + count_,
                             [last_frame](const Event& e) { return e.time < last_frame ? e.time : last_frame; });
    }

    // Whether a block over start .. start + frames can reach the plugin at all. When it cannot,
    // the events wait for the next block (no usable frame count) or are dropped (a start past
    // the buffer's active frames: the caller's error). Render thread.
    bool block_usable(std::size_t active_frames, std::size_t start, std::size_t frames, std::size_t max_block) {
        if (start > active_frames) {
            clear();
            return false;
        }
        if (frames < 1 || frames > max_block) {
            carry_over(frames >= 1 ? frames - 1 : kNoLastFrame);
            return false;
        }
        return true;
    }

    // What the render cell held for a usable block of frames (frames >= 1) holds, or null when
    // the block cannot run: a busy cell keeps every event for the next block, an empty one (its
    // unit is gone, no plugin will take them) drops them. Render thread.
    template <class Hold>
    auto* content_for_block(const Hold& held, std::size_t frames) {
        auto* content = held.content();
        if (!held.locked()) {
            carry_over(frames - 1);
        } else if (!content) {
            clear();
        }
        return content;
    }

    // The block could not reach the plugin (the main thread held the render cell, or the block
    // had no frames to run). Every event stays for the next block and enters it at its start, in
    // the order the plugin would have received it in the skipped block (last_frame: that block's
    // last frame, or kNoLastFrame when it had none): a note played one block late is far better
    // than one never played, or one never ended. The next block's own events follow them; a full
    // queue gives way as push says, so the note-offs are kept first.
    void carry_over(std::uint64_t last_frame) {
        order_by_frame(last_frame);
        for (std::size_t i = 0; i < count_; ++i) events_[i].time = 0;
    }

private:
    std::array<Event, kCapacity> events_{};
    std::size_t count_ = 0;
};

}  // namespace orvella
