// The unit on liborvella itself: rendering through it must give exactly what the exported
// functions give on the same signal, in any block sizes, and the render path must neither
// allocate nor lock.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <limits>
#include <thread>

#include "AudioToolbox/StandInFaults.h"
#include "audio_path_probe.h"
#include "orvella.h"
#include "os/log.h"
#include "test_host.h"

namespace orvella::au::test {
namespace {

// One host-side parameter event in a case. `value` is kept raw, so it may lie outside 0..1, like
// the 1.2 in the parameter-changes case.
struct Change {
    std::size_t frame;  // applied from the first block that starts at or after this frame
    AUParameterAddress address;
    float value;
};

// What ov_insert_process gives: all six defaults (or their changes) sent before the first
// frame, then the signal cut at the given frames.
Planes reference(const Planes& signal, double rate, uint32_t maxFrames, const std::vector<std::size_t>& cuts,
                 const std::vector<Change>& changes) {
    OvInsert* insert = ov_insert_new("tape-machine", maxFrames, rate);
    EXPECT_NE(insert, nullptr) << ov_last_error();
    Planes out = signal;
    const auto& rows = OrvellaEffectUnit::effect.parameters;
    // Every entry starts as NaN, which compares unequal to everything. So before the first block
    // every row is sent, holding either its default or a change due at frame 0.
    std::vector<double> sent(rows.size(), std::numeric_limits<double>::quiet_NaN());
    std::vector<double> wanted;
    for (const auto& row : rows) wanted.push_back(row.defaultValue);
    std::size_t start = 0;
    for (std::size_t cut : cuts) {
        for (const Change& c : changes)
            if (c.frame <= start) wanted[c.address] = std::clamp(double(c.value), 0.0, 1.0);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (wanted[i] != sent[i]) {
                ov_insert_set_param(insert, std::string(rows[i].key).c_str(), wanted[i]);
                sent[i] = wanted[i];
            }
        // Processes frames [start, cut) in place in the copy, with a null right pointer for mono.
        ov_insert_process(insert, out[0].data() + start, out.size() > 1 ? out[1].data() + start : nullptr,
                          uint32_t(cut - start));
        start = cut;
    }
    ov_insert_free(insert);
    return out;
}

// Cycles the pattern and trims the last block to what remains, appending each running total to
// `cuts`. For 12000 frames and {4096}, the sizes are 4096, 4096 and 3808, and the cuts are 4096,
// 8192 and 12000.
std::vector<AUAudioFrameCount> blockSizes(std::size_t total, const std::vector<AUAudioFrameCount>& pattern,
                                          std::vector<std::size_t>& cuts) {
    std::size_t done = 0;
    std::vector<AUAudioFrameCount> sizes;
    for (std::size_t k = 0; done < total; ++k) {
        const AUAudioFrameCount n = AUAudioFrameCount(std::min<std::size_t>(pattern[k % pattern.size()], total - done));
        sizes.push_back(n);
        done += n;
        cuts.push_back(done);
    }
    return sizes;
}

class RealEngine : public ::testing::Test {
protected:
    void SetUp() override {
        OvInsert* probe = ov_insert_new("tape-machine", 64, 44100);
        // Skips, rather than fails, every test of this fixture when the library cannot build the
        // tape machine.
        if (probe == nullptr) GTEST_SKIP() << "liborvella cannot build tape-machine: " << ov_last_error();
        ov_insert_free(probe);
    }
};

TEST_F(RealEngine, RenderingIsBitIdenticalToTheExportedFunctions) {
    struct Case {
        const char* what;
        unsigned channels;
        double rate;
        AUAudioFrameCount maxFrames;
        std::vector<AUAudioFrameCount> pattern;
        Output mode;
        std::vector<Change> changes;
    };
    const std::vector<Case> cases{
        {"stereo, one maximum block", 2, 44100, 4096, {4096}, Output::separate, {}},
        {"stereo, odd sizes", 2, 48000, 4096, {1, 37, 512, 4096, 129, 3}, Output::separate, {}},
        {"stereo in place", 2, 96000, 4096, {256, 1000}, Output::inPlace, {}},
        {"mono, odd sizes", 1, 44100, 4096, {7, 333, 4096}, Output::separate, {}},
        {"mono in place", 1, 22050, 1024, {1024, 5}, Output::inPlace, {}},
        {"small maximum", 2, 44100, 64, {64, 1, 63}, Output::separate, {}},
        {"parameter changes",
         2, 44100, 4096, {300, 700},
         Output::separate,
         {{0, 0, 0.9f}, {1000, 5, 0.4f}, {3000, 3, 0.0f}, {3000, 1, 1.2f}, {7000, 2, 0.1f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Planes signal = testSignal(c.channels, 12000, 7);
        std::vector<std::size_t> cuts;
        // The unit render and `reference()` cut the signal at the same frames, as a bit-exact
        // match requires.
        const std::vector<AUAudioFrameCount> sizes = blockSizes(signal[0].size(), c.pattern, cuts);

        TestHost host(Engine::real);
        ASSERT_TRUE(host.setFormats(c.channels, c.rate));
        // The maximum must be set before allocation, because allocation builds the engine with it.
        host.unit().setMaximumFramesToRender(c.maxFrames);
        ASSERT_EQ(host.allocate(), noErr);
        host.source = signal;
        Planes rendered(c.channels);
        std::size_t start = 0;
        // Each change goes out as an event exactly once, in the first block starting at or after
        // its frame. `reference()` instead re-applies changes at every cut and relies on its
        // compare-before-send.
        std::vector<bool> delivered(c.changes.size(), false);
        for (AUAudioFrameCount n : sizes) {
            EventList events;
            for (std::size_t k = 0; k < c.changes.size(); ++k)
                if (!delivered[k] && c.changes[k].frame <= start) {
                    events.parameter(c.changes[k].address, c.changes[k].value);
                    delivered[k] = true;
                }
            ASSERT_EQ(host.render(n, events.head(), c.mode), noErr);
            for (unsigned ch = 0; ch < c.channels; ++ch)
                rendered[ch].insert(rendered[ch].end(), host.out[ch].begin(), host.out[ch].end());
            start += n;
        }
        const Planes expected = reference(signal, c.rate, c.maxFrames, cuts, c.changes);
        // Without this check, a unit that passed its input through would trivially match nothing
        // being compared to.
        EXPECT_NE(rendered, signal);  // the effect did something
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            ASSERT_EQ(rendered[ch].size(), expected[ch].size());
            for (std::size_t i = 0; i < expected[ch].size(); ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(rendered[ch][i]), std::bit_cast<uint32_t>(expected[ch][i]))
                    << "channel " << ch << " frame " << i;
        }
    }
}

TEST_F(RealEngine, LatencyIsZeroForTheTapeMachine) {
    TestHost host(Engine::real);
    // Checked both before and after allocation.
    EXPECT_EQ(host.unit().latency(), 0.0);
    ASSERT_EQ(host.allocate(), noErr);
    EXPECT_EQ(host.unit().latency(), 0.0);
}

TEST_F(RealEngine, ResetClearsTheAudioHistory) {
    const Planes signal = testSignal(2, 2048, 3);
    TestHost host(Engine::real);
    ASSERT_EQ(host.allocate(), noErr);
    const Planes first = host.renderAll(signal, {512});
    host.unit().reset();
    // renderAll rewinds `position` itself, so only state held inside the unit could make the two
    // passes differ.
    const Planes again = host.renderAll(signal, {512});
    EXPECT_EQ(first, again);
}

TEST_F(RealEngine, NoInputBufferForZeroFrames) {
    TestHost host(Engine::real);
    // A maximum of 0 makes allocation fail with one log line. Rendering afterwards reports the
    // unit as uninitialized.
    host.unit().setMaximumFramesToRender(0);
    OSLogCapture log;
    EXPECT_EQ(host.allocate(), kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"no input buffer for 0 frames"}));
    EXPECT_EQ(host.render(1), kAudioUnitErr_Uninitialized);
}

TEST_F(RealEngine, RenderNeitherAllocatesNorLocks) {
    for (Output mode : {Output::separate, Output::inPlace}) {
        TestHost host(Engine::real);
        ASSERT_EQ(host.allocate(), noErr);
        host.source = testSignal(2, 8192, 5);
        EventList events;
        // Covers a plain parameter, a ramp, a MIDI note and address 9, which lies outside the six
        // parameters.
        events.parameter(0, 0.7f).ramp(5, 0.3f, 128).midi(0x90, 60, 1).parameter(9, 1.0f);
        const AURenderEvent* head = events.head();
        // Warm up the host's own buffers outside the probe.
        ASSERT_EQ(host.render(4096), noErr);
        host.position = 0;

        // The internal render block is called directly, because TestHost::render resizes vectors
        // and would be counted by the probe.
        AUInternalRenderBlock block = host.unit().internalRenderBlock();
        std::vector<float> left(4096), right(4096);
        StereoBufferList list;
        AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n,
                                          NSInteger, AudioBufferList* input) -> OSStatus {
            for (UInt32 b = 0; b < input->mNumberBuffers; ++b)
                std::copy_n(host.source[b].data(), n, static_cast<float*>(input->mBuffers[b].mData));
            return noErr;
        };
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp timestamp{};
        // The value is set before the probe, so delivering it to the engine happens inside the
        // measured renders.
        host.parameter(3).setValue(0.2f);
        std::size_t allocations = 0, locks = 0;
        // Statuses and counts are stored inside the probe's scope and checked only after it ends,
        // so test-framework work is not counted.
        std::array<OSStatus, 3> statuses{};
        {
            orvella::test::AudioPathProbe probe;
            std::size_t k = 0;
            // The maximum block, then 1 frame, then 333 frames.
            for (AUAudioFrameCount n : {4096u, 1u, 333u}) {
                const bool in_place = mode == Output::inPlace;
                list.point(in_place ? nullptr : left.data(), in_place ? nullptr : right.data(), n);
                statuses[k++] = block(&flags, &timestamp, n, 0, list.list(), head, pull);
            }
            allocations = probe.allocations();
            locks = probe.locks();
        }
        EXPECT_EQ(statuses, (std::array<OSStatus, 3>{}));
        EXPECT_EQ(allocations, 0u);
        // Locks are checked only where the probe reports that it can count them.
        if (orvella::test::AudioPathProbe::counts_locks()) {
            EXPECT_EQ(locks, 0u);
        }
    }
}

// The host and the view set values from their own threads while the render thread renders;
// the values are shared whole, without a lock. Run under ThreadSanitizer to see it clean.
TEST_F(RealEngine, HostSetsValuesFromOtherThreadsWhileRendering) {
    TestHost host(Engine::real);
    ASSERT_EQ(host.allocate(), noErr);
    host.source = testSignal(2, 256, 9);
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    std::thread render([&] {
        while (!stop.load()) {
            // Rewinding lets the 256-frame source be used for every render.
            host.position = 0;
            if (host.render(256) == noErr) rendered.fetch_add(1);
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&host, w] {
            for (int i = 0; i < 2000; ++i) {
                AUParameter& p = host.parameter(AUParameterAddress((i + w) % 6));
                p.setValue(float(i % 100) / 99.0f);
                (void)p.value();
            }
        });
    for (auto& t : writers) t.join();
    host.parameter(4).setValue(0.375f);
    while (rendered.load() < 4) std::this_thread::yield();
    const int before = rendered.load();
    while (rendered.load() < before + 2) std::this_thread::yield();
    stop = true;
    render.join();
    EXPECT_EQ(host.parameter(4).value(), 0.375f);
}

}  // namespace
}  // namespace orvella::au::test
