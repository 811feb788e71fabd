#pragma once

// Two blocks of events through a live plugin instrument, the first of them perhaps skipped, and
// the notes that must sound afterwards. Shared by the CLAP and VST3 instrument tests, which run
// every row on a fixture synth that reports the notes it holds, holding the render cell
// themselves for a busy block. After the second block, all notes off must leave silence.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "orvella/buffer.h"
#include "orvella/midi.h"

namespace orvella::test {

// How the first block meets the instrument.
enum class FirstBlock {
    Runs,      // it reaches the plugin
    BusyCell,  // the main thread holds the render cell
    NoFrames,  // a block of 0 frames
};

struct InstrumentBlockCase {
    std::string name;
    std::vector<Event> played;  // a block before, which reaches the plugin
    std::vector<Event> first;
    FirstBlock how;
    std::vector<Event> second;
    std::vector<int> sounding;  // channel * 128 + key, ascending, after the second block
};

inline constexpr std::size_t kCaseBlockFrames = 256;

inline int note(int channel, int key) { return channel * 128 + key; }

inline std::vector<InstrumentBlockCase> instrument_block_cases() {
    using E = Event;
    std::vector<InstrumentBlockCase> cases;

    // Listed out of frame order: the plugin gets the note-off first, so the note goes on. Times
    // past the block all fall on its last frame, where the order of sending decides.
    cases.push_back({"OutOfOrderFrames", {},
                     {E::note_on(100, 0, 60, 100), E::note_off(50, 0, 60), E::note_on(30, 0, 64, 100),
                      E::note_off(200, 0, 64), E::note_on(900, 1, 67, 100), E::note_off(300, 1, 67),
                      E::note_off(700, 1, 69), E::note_on(600, 1, 69, 100)},
                     FirstBlock::Runs, {}, {note(0, 60), note(1, 69)}});
    // The same order must survive a block that waits for the next one.
    cases.push_back({"OutOfOrderFramesOnABusyCell", {},
                     {E::note_on(100, 0, 60, 100), E::note_off(50, 0, 60), E::note_on(30, 0, 64, 100),
                      E::note_off(200, 0, 64)},
                     FirstBlock::BusyCell, {}, {note(0, 60)}});

    // Notes played while the cell was busy sound one block late, and end when their note-offs
    // come.
    cases.push_back({"BusyNoteOnBlock", {},
                     {E::note_on(0, 0, 60, 100), E::control_change(5, 0, 1, 64), E::note_on(10, 3, 64, 90),
                      E::pitch_bend(12, 0, 300), E::note_on(20, 0, 67, 80)},
                     FirstBlock::BusyCell, {E::note_off(40, 0, 67)}, {note(0, 60), note(3, 64)}});
    cases.push_back({"ZeroFrameBlock", {}, {E::note_on(0, 0, 60, 100), E::note_on(3, 0, 62, 100)},
                     FirstBlock::NoFrames, {E::note_off(0, 0, 62)}, {note(0, 60)}});

    // Note-offs kept from a busy block, then a block of 512 events that ends in note-offs: the
    // queue is full, and no note-off may be the event it gives up.
    InstrumentBlockCase full{"BusyNoteOffBlockThenFiveHundredTwelveEvents", {}, {}, FirstBlock::BusyCell, {}, {}};
    for (int key = 60; key < 72; ++key) {
        full.played.push_back(E::note_on(0, 0, std::uint8_t(key), 100));
        full.first.push_back(E::note_off(10, 0, std::uint8_t(key)));
    }
    for (int key = 0; key < 12; ++key) full.second.push_back(E::note_on(0, 2, std::uint8_t(key), 100));
    for (int i = 0; i < 488; ++i) full.second.push_back(E::control_change(100, 2, 1, std::uint8_t(i % 128)));
    for (int key = 0; key < 12; ++key) full.second.push_back(E::note_off(200, 2, std::uint8_t(key)));
    cases.push_back(full);

    // Notes started and ended inside a busy block, then a full block whose note-ons get no room
    // but whose note-offs do.
    InstrumentBlockCase crowded{"BusyNotesThenFullBlockOfNotes", {}, {}, FirstBlock::BusyCell, {}, {}};
    for (int key = 0; key < 100; ++key) {
        crowded.first.push_back(E::note_on(0, 4, std::uint8_t(key), 100));
        crowded.first.push_back(E::note_off(1, 4, std::uint8_t(key)));
    }
    for (int key = 0; key < 128; ++key) crowded.second.push_back(E::note_on(0, 5, std::uint8_t(key), 100));
    for (int key = 0; key < 128; ++key) crowded.second.push_back(E::note_on(0, 6, std::uint8_t(key), 100));
    for (int key = 0; key < 128; ++key) crowded.second.push_back(E::note_off(9, 5, std::uint8_t(key)));
    for (int key = 0; key < 128; ++key) crowded.second.push_back(E::note_off(9, 6, std::uint8_t(key)));
    cases.push_back(crowded);
    return cases;
}

// Plays a row into the synth: the played block, the first block (no frames, or with the render
// cell held throughout when the row says so), then the second; each block sends its events and
// renders into the silenced buffer. The caller then asks the plugin what it holds.
template <class Cell>
void play_case(Instrument& synth, Cell& cell, AudioBuffer& buffer, const InstrumentBlockCase& row) {
    const auto block = [&](const std::vector<Event>& events, std::size_t frames) {
        for (const Event& e : events) synth.send(e);
        buffer.silence();
        synth.render(buffer, 0, frames);
    };
    block(row.played, kCaseBlockFrames);
    if (row.how == FirstBlock::BusyCell) cell.lock();
    block(row.first, row.how == FirstBlock::NoFrames ? 0 : kCaseBlockFrames);
    if (row.how == FirstBlock::BusyCell) cell.unlock();
    block(row.second, kCaseBlockFrames);
}

// After a row: all notes off, then one empty block that carries the note-offs to the plugin.
inline void all_notes_off_block(Instrument& synth, AudioBuffer& buffer) {
    synth.all_notes_off();
    buffer.silence();
    synth.render(buffer, 0, kCaseBlockFrames);
}

inline std::ostream& operator<<(std::ostream& out, const InstrumentBlockCase& c) { return out << c.name; }

}  // namespace orvella::test
