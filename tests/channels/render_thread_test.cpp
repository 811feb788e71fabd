// Render threads over real channels: blocks handed over by the host's side, run through engine
// inserts and a small recording instrument, acknowledged with reply slot and statistics.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstring>
#include <thread>
#include <vector>

#include "audio_path_probe.h"
#include "channel_blocks.h"
#include "helper/channel_events.h"
#include "helper/render_loop.h"
#include "helper/render_thread.h"
#include "host_channel.h"
#include "ipc/channel_layout.h"
#include "ipc/wait.h"
#include "orvella/factory.h"
#include "platform/clock.h"

namespace orvella {
namespace {

using helper::Processor;
using helper::RenderThread;
using test::BlockRunner;
using test::HostChannel;
using Header = HostChannel::Header;
using Events = std::vector<HostChannel::Event>;
namespace layout = ipc::layout;
using helper::kEventMidi;
using helper::kEventNoteOff;
using helper::kEventNoteOn;
using helper::kEventParameter;
using helper::kFlagReset;

// What the recording processors saw, readable after the processor is gone.
struct Journal {
    // Atomic counters and flags can be polled by the test thread while the render thread is still
    // running; the two vectors are read only after that thread has been joined.
    std::atomic<int> resets{0};
    std::atomic<int> notes_off{0};
    std::atomic<bool> released{false};
    // Starts at 9999, outside every block size the tests use, so a value read here came from a
    // real process or render call.
    std::atomic<std::size_t> last_frames{9999};
    std::vector<std::pair<std::string, double>> params;  // written by the render thread only
    std::vector<Event> events;
};

// A stateful effect whose output depends on its whole history and on its parameter "1": a one-
// pole low-pass with gain. Records what it is asked.
class RecordingInsert final : public Insert {
public:
    // The reserve fixes the capacity, and set_parameter appends only below it, so the vector never
    // grows on the render thread; records past the 64th are dropped.
    explicit RecordingInsert(Journal* journal) : journal_(journal) { journal_->params.reserve(64); }
    // Lets a test see that the processor was destroyed, which happens when its render thread is
    // joined.
    ~RecordingInsert() override { journal_->released = true; }

    // One-pole smoothing: state = 0.9*state + 0.1*x, output state*gain. With state 0, gain 1 and
    // input 1.0 the outputs are 0.1, then 0.19, so any lost, extra or reordered frame changes
    // every later sample. Both channels are always touched, so the buffer needs at least two.
    void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        journal_->last_frames = frames;
        for (std::size_t c = 0; c < 2; ++c) {
            auto samples = buffer.channel_range_mut(c, start, frames);
            for (float& x : samples) {
                state_[c] = state_[c] * 0.9f + x * 0.1f;
                x = state_[c] * gain_;
            }
        }
    }
    // Clearing the history makes the next block start as if from silence; the counter shows how
    // many times the reset flag reached the insert.
    void reset() override {
        ++journal_->resets;
        state_[0] = state_[1] = 0;
    }
    std::string_view name() const override { return "recording"; }
    // Every key is recorded, but only "1" changes the gain and reports success.
    bool set_parameter(std::string_view key, double value) override {
        if (journal_->params.size() < journal_->params.capacity()) journal_->params.emplace_back(std::string(key), value);
        if (key == "1") gain_ = static_cast<float>(value);
        return key == "1";
    }

private:
    Journal* journal_;
    float state_[2] = {0, 0};
    float gain_ = 1.0f;
};

// An instrument that records its events and renders, on channel 0, the number of events
// received so far from each event's time on, and on channel 1 the frame index.
class RecordingInstrument final : public Instrument {
public:
    // Same fixed capacity rule as the insert: send() stores into the journal only below 1024
    // events.
    explicit RecordingInstrument(Journal* journal) : journal_(journal) { journal_->events.reserve(1024); }
    ~RecordingInstrument() override { journal_->released = true; }

    void send(const Event& event) override {
        if (journal_->events.size() < journal_->events.capacity()) journal_->events.push_back(event);
        pending_.push_back(event);
    }
    // For frame i, each pending event whose time equals i bumps count_, which persists across
    // blocks. Events at 10, 20 and 255 give left[9]=0, left[10]=1, left[20]=2, left[255]=3. Right
    // holds the frame index. Events timed at or past the block end are never counted and are
    // dropped by the clear below.
    void render(AudioBuffer& buffer, std::size_t start, std::size_t frames) override {
        journal_->last_frames = frames;
        auto left = buffer.channel_range_mut(0, start, frames);
        auto right = buffer.channel_range_mut(1, start, frames);
        for (std::size_t i = 0; i < left.size(); ++i) {
            for (const Event& e : pending_)
                if (e.time == i) ++count_;
            left[i] += static_cast<float>(count_);
            right[i] += static_cast<float>(i);
        }
        pending_.clear();
    }
    // Drops the queued events so none is counted in a later block.
    void all_notes_off() override {
        ++journal_->notes_off;
        pending_.clear();
    }
    std::size_t latency_frames() const override { return 0; }
    std::string_view name() const override { return "recording instrument"; }

private:
    Journal* journal_;
    std::vector<Event> pending_ = std::vector<Event>(0);
    int count_ = 0;
};

// The failure is recorded before std::get, which throws std::bad_variant_access when the open
// failed, so the channel's error text appears in the test output.
ipc::Channel attach(const HostChannel& host) {
    auto attached = ipc::Channel::open(host.name());
    if (auto* error = std::get_if<std::string>(&attached)) ADD_FAILURE() << *error;
    return std::move(std::get<ipc::Channel>(attached));
}

// Prepares at the header's rate and maximum block size before the insert is moved into a render
// thread.
std::unique_ptr<Insert> prepared(std::unique_ptr<Insert> insert, const Header& header) {
    insert->prepare(header.sample_rate, header.max_frames);
    return insert;
}

RenderThread start(Processor processor, ipc::Channel channel) {
    // Read before the channel is moved into the thread, while this side still owns it.
    const std::uint32_t last_seen = channel.done_word();
    auto started = RenderThread::start("test", std::move(processor), std::move(channel), last_seen);
    if (!started.thread) ADD_FAILURE() << started.error;
    return std::move(*started.thread);
}

// Writes the first frames samples of each input plane: a sine of amplitude 0.8 whose step is
// 0.01*(c+1) radians per frame, indexed by block*frames+i. For example, block 2 with 128 frames
// starts at index 256, so equal-sized blocks form one continuous wave and the planes differ in
// frequency.
void fill_signal(HostChannel& host, std::uint32_t planes, std::uint32_t block, std::uint32_t frames) {
    for (std::size_t c = 0; c < planes; ++c) {
        auto plane = host.input_plane(c);
        for (std::uint32_t i = 0; i < frames; ++i)
            plane[i] = static_cast<float>(std::sin(0.01 * (block * frames + i) * (c + 1)) * 0.8);
    }
}

// Polls every 2 ms up to the limit, 10 s by default. The last check after the deadline still
// counts a condition that became true during the final sleep.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// The tuner insert must leave the audio untouched: 128 frames * 4 bytes compare byte for byte on
// both planes.
TEST(RenderThread, PassesAudioThroughAnEngineInsertAndAcknowledgesEachBlock) {
    const Header header{.max_frames = 128};
    HostChannel host(header);
    RenderThread thread = start(prepared(build_insert("tuner", {}), header), attach(host));
    // Unlinking once both sides are attached shows that the block exchange no longer needs the
    // channel's name.
    host.unlink();
    BlockRunner blocks(host);
    for (std::uint32_t block = 0; block < 20; ++block) {
        fill_signal(host, 2, block, 128);
        ASSERT_TRUE(blocks.run(128)) << block;
        EXPECT_EQ(std::memcmp(host.output_plane(0).data(), host.input_plane(0).data(), 128 * 4), 0);
        EXPECT_EQ(std::memcmp(host.output_plane(1).data(), host.input_plane(1).data(), 128 * 4), 0);
        // The reply slot echoes the id of the block just served, followed by a status word.
        EXPECT_EQ(host.load32(layout::reply_slot), blocks.last_id());
        EXPECT_EQ(host.load32(layout::reply_slot + 4), 0u);  // status
    }
    EXPECT_EQ(host.load32(layout::running_word), 1u);
    // Timing statistics must be ordered: total >= longest >= last.
    const test::ChannelStats stats = test::channel_stats(host);
    EXPECT_EQ(stats.blocks, 20u);
    EXPECT_GE(stats.total_ns, stats.longest_ns);
    EXPECT_GE(stats.longest_ns, stats.last_ns);
}

// The same blocks through the same kind of processor in process and through a channel.
TEST(RenderThread, ChannelOutputIsBitIdenticalToInProcess) {
    // Runs with mono and with stereo planes; each case gets its own channel, thread and journals.
    for (std::uint32_t planes : {1u, 2u}) {
        const Header header{.max_frames = 256, .inputs = planes, .outputs = planes};
        HostChannel host(header);
        Journal channel_journal, local_journal;
        RenderThread thread = start(prepared(std::make_unique<RecordingInsert>(&channel_journal), header), attach(host));
        RecordingInsert local(&local_journal);
        local.prepare(header.sample_rate, header.max_frames);
        // The local buffer always has two channels. Channels past planes are fed zeros, and only
        // the first planes outputs are compared.
        AudioBuffer buffer(2, 256);
        BlockRunner blocks(host);
        // Includes the maximum size, odd sizes, a single frame and an empty block; the insert
        // keeps its history across all of them.
        const std::uint32_t sizes[] = {256, 17, 1, 200, 256, 0, 64};
        std::uint32_t block = 0;
        for (std::uint32_t frames : sizes) {
            fill_signal(host, planes, block++, frames);
            ASSERT_TRUE(blocks.run(frames));
            buffer.set_frames(frames);
            for (std::size_t c = 0; c < 2; ++c) {
                auto samples = buffer.channel_mut(c);
                for (std::size_t i = 0; i < frames; ++i) samples[i] = c < planes ? host.input_plane(c)[i] : 0.0f;
            }
            // The local run follows the channel block, so both inserts have seen identical input
            // histories.
            local.process(buffer, 0, frames);
            for (std::size_t c = 0; c < planes; ++c)
                EXPECT_EQ(std::memcmp(host.output_plane(c).data(), buffer.channel(c).data(), frames * 4), 0)
                    << planes << " planes, block " << block << ", channel " << c;
        }
    }
}

// Asks for 1000 frames with a 512-frame maximum, with the reset flag and three records. Parameter
// id 42 becomes key "42", the note-on is not passed to an effect, and id 1 at time 5 sets the gain
// to 0.5.
TEST(RenderThread, ResetFlagParameterRecordsAndFrameLimits) {
    const Header header{.max_frames = 512};
    HostChannel host(header);
    Journal journal;
    RenderThread thread = start(prepared(std::make_unique<RecordingInsert>(&journal), header), attach(host));
    BlockRunner blocks(host);
    const Events records = {
        {kEventParameter, 0, 42, 0, 0.25},
        {kEventNoteOn, 0, 0, 60, 1.0},  // not for an effect
        {kEventParameter, 5, 1, 0, 0.5},
    };
    ASSERT_TRUE(blocks.run(1000, kFlagReset, records));
    EXPECT_EQ(journal.last_frames, 512u);  // cut to the maximum
    EXPECT_EQ(journal.resets, 1);
    // An empty block still reaches process with 0 frames, and without the flag it does not reset
    // again.
    ASSERT_TRUE(blocks.run(0));
    EXPECT_EQ(journal.last_frames, 0u);
    EXPECT_EQ(journal.resets, 1);
    // Assigning a new handle joins the old thread and destroys its insert, so the non-atomic
    // params vector can then be read safely.
    thread = start(prepared(build_insert("tuner", {}), header), attach(host));  // joins the first
    ASSERT_EQ(journal.params.size(), 2u);
    EXPECT_EQ(journal.params[0], (std::pair<std::string, double>("42", 0.25)));
    EXPECT_EQ(journal.params[1], (std::pair<std::string, double>("1", 0.5)));
    EXPECT_TRUE(journal.released);
}

TEST(RenderThread, KeepsTheLayoutItAttachedWithWhenTheHostRewritesTheHeader) {
    const Header header{.max_frames = 64};
    HostChannel host(header);
    Journal journal;
    RenderThread thread = start(prepared(std::make_unique<RecordingInsert>(&journal), header), attach(host));
    // Header fields rewritten after the attach must be ignored: the 8192-frame request is still
    // cut to the 64 frames known at attach time.
    host.store32(layout::max_frames_offset, 8192);
    host.store32(layout::outputs_count_offset, 8);
    ASSERT_TRUE(BlockRunner(host).run(8192));
    EXPECT_EQ(journal.last_frames, 64u);
}

// MIDI records pack status in the low byte, data1 in the next and data2 in the third. 0xB1 is a
// control change on channel 1, controller 7, value 100.
TEST(RenderThread, InstrumentGetsNotesAndMidiFromChannelEvents) {
    const Header header{.max_frames = 256, .inputs = 0};
    HostChannel host(header);
    Journal journal;
    auto instrument = std::make_unique<RecordingInstrument>(&journal);
    instrument->prepare(header.sample_rate, header.max_frames);
    RenderThread thread = start(std::move(instrument), attach(host));
    BlockRunner blocks(host);

    const Events records = {
        {kEventNoteOn, 10, 2, 60, 0.5},
        {kEventParameter, 0, 7, 0, 1.0},  // not for an instrument
        {kEventMidi, 20, 0xB1 + 7 * 256 + 100 * 65536, 0, 0},
        {kEventMidi, 30, 0x90 + 60 * 256 + 100 * 65536, 0, 0},  // skipped status
        {kEventNoteOff, 900, 2, 60, 0},                           // moved to the last frame
    };
    ASSERT_TRUE(blocks.run(256, kFlagReset, records));
    // The reset flag makes the instrument receive one all-notes-off.
    EXPECT_EQ(journal.notes_off, 1);
    auto left = host.output_plane(0);
    EXPECT_EQ(left[9], 0.0f);
    EXPECT_EQ(left[10], 1.0f);
    EXPECT_EQ(left[20], 2.0f);
    // Three events are counted (10, 20, and the note-off clamped to 255). The skipped note-on and
    // the parameter add nothing.
    EXPECT_EQ(left[255], 3.0f);
    EXPECT_EQ(host.output_plane(1)[255], 255.0f);

    // Event counts above 512 are cut; nothing is read past the records.
    ASSERT_TRUE(blocks.run(16, 0, {}, 100000));
    // Replacing the handle joins the thread, after which the events vector can be read.
    thread = start(prepared(build_insert("tuner", {}), header), attach(host));
    ASSERT_GE(journal.events.size(), 3u);
    EXPECT_EQ(journal.events[0].kind, std::uint8_t(EventKind::NoteOn));
    // A velocity of 0.5 arrives as data2 64.
    EXPECT_EQ(journal.events[0].data2, 64);
    EXPECT_EQ(journal.events[0].channel, 2);
    EXPECT_EQ(journal.events[1].kind, std::uint8_t(EventKind::ControlChange));
    EXPECT_EQ(journal.events[1].channel, 1);
    EXPECT_EQ(journal.events[2].kind, std::uint8_t(EventKind::NoteOff));
    EXPECT_EQ(journal.events[2].time, 255u);
}

// With the closing word still 0, an idle thread keeps waiting for 250 ms; once it is set to 1, the
// thread ends within the wait_until limit and releases its processor.
TEST(RenderThread, EndsOnTheClosingWordOnlyAfterAQuietSlice) {
    const Header header{.max_frames = 64};
    HostChannel host(header);
    Journal journal;
    RenderThread thread = start(prepared(std::make_unique<RecordingInsert>(&journal), header), attach(host));
    BlockRunner blocks(host);
    ASSERT_TRUE(blocks.run(64));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(journal.released);  // closing word 0: keeps waiting
    host.store32(layout::closing_word, 1);
    EXPECT_TRUE(wait_until([&] { return journal.released.load(); }));
    // The thread is gone: a new block is not answered.
    EXPECT_FALSE(blocks.run(64, 0, {}, std::nullopt, std::chrono::milliseconds(300)));
}

// Leaving the scope destroys the handle, which stops and joins a thread that was waiting for work.
TEST(RenderThread, DroppingTheHandleStopsAWaitingThreadAndNoBlockIsAnsweredAfter) {
    const Header header{.max_frames = 64};
    HostChannel host(header);
    Journal journal;
    BlockRunner blocks(host);
    {
        RenderThread thread = start(prepared(std::make_unique<RecordingInsert>(&journal), header), attach(host));
        ASSERT_TRUE(blocks.run(64));
    }
    EXPECT_TRUE(journal.released);  // joined: the processor went with the thread
    const std::uint32_t done = host.load32(layout::done_word);
    // No thread is left to serve, so the block times out and the done word keeps its value.
    EXPECT_FALSE(blocks.run(64, 0, {}, std::nullopt, std::chrono::milliseconds(300)));
    EXPECT_EQ(host.load32(layout::done_word), done);
}

// Filling the request slot with id 77 and 64 frames without changing the request word starts
// nothing: the done word stays 0.
TEST(RenderThread, AChangedRequestWordIsTheOnlyTrigger) {
    const Header header{.max_frames = 64};
    HostChannel host(header);
    Journal journal;
    RenderThread thread = start(prepared(std::make_unique<RecordingInsert>(&journal), header), attach(host));
    // A slot written without a new request word value is not taken.
    host.store32(layout::request_slot, 77);
    host.store32(layout::request_slot + 4, 64);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(host.load32(layout::done_word), 0u);
    // A new request word value plus a wake on it starts the block, and the done word then reports
    // id 77.
    host.store32(layout::request_word, 5);
    ipc::wake_all(reinterpret_cast<std::uint32_t*>(host.base() + layout::request_word));
    EXPECT_TRUE(host.wait_done(77, std::chrono::seconds(10)));
}

// Drives the render loop directly on this thread, with a shared stop flag left false. It checks
// that a reset plus a parameter record with a ten-digit id is served without heap allocation or
// locking.
TEST(RenderLoop, ServingABlockNeitherAllocatesNorLocks) {
    const Header header{.max_frames = 256};
    HostChannel host(header);
    auto channel = attach(host);
    const std::uint32_t last_seen = channel.done_word();
    helper::RenderLoop loop(prepared(build_insert("tuner", {}), header), std::move(channel),
                            std::make_shared<std::atomic<bool>>(false), last_seen);
    host.hand_over(1, 256, kFlagReset, {{kEventParameter, 0, 4000000000u, 0, 0.5}});
    {
        test::AudioPathProbe probe;
        // The deadline is one second from now; only the serve_next call sits inside the probe's
        // scope.
        EXPECT_TRUE(loop.serve_next(platform::monotonic_ns() + 1'000'000'000));
        EXPECT_EQ(probe.allocations(), 0u);
        EXPECT_EQ(probe.locks(), 0u);
    }
    // Checked after the probe ends: the served block was acknowledged with id 1.
    EXPECT_TRUE(host.wait_done(1, std::chrono::seconds(1)));
}

}  // namespace
}  // namespace orvella
