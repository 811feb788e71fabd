/*
 * Tests ClapLiveInsert, the insert a CLAP FileUnit hands out for the render thread. set_parameter
 * parses a decimal key into a 32-bit id and queues the value. process applies the queued values
 * and runs the plugin in place over a frame range, mapping buffer channels onto the plugin's
 * ports. Calls with a range outside the buffer, the maximum block, or with the cell held by the
 * control side leave the audio and the queue as they were. The last test runs many blocks under
 * AudioPathProbe to show that the render path makes no allocations and takes no locks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "audio_path_probe.h"
#include "fixture_support.h"
#include "orvella/plugin_host/clap/live_insert.h"
#include "orvella/plugin_host/file_unit.h"

namespace orvella {
namespace {

// Throwing turns a failed open into a test failure that carries open's message.
std::unique_ptr<FileUnit> open_fixture(const std::string& id, std::size_t max_block = 256) {
    auto unit = FileUnit::open("clap", test::fixtures(), id, 48000.0, max_block);
    if (!unit) throw std::runtime_error(unit.error());
    return unit.take();
}

// Channel c holds (c + 1) * 0.1 + frame * 0.001.
AudioBuffer ramp(std::size_t channels, std::size_t frames) {
    // Every sample differs, so scaling, copying or swapping channels is visible. For example,
    // channel 1, frame 5 holds 0.2 + 0.005 = 0.205.
    AudioBuffer buffer(channels, frames);
    for (std::size_t c = 0; c < channels; ++c) {
        auto samples = buffer.channel_mut(c);
        for (std::size_t i = 0; i < frames; ++i) samples[i] = float((c + 1) * 0.1 + i * 0.001);
    }
    return buffer;
}

// Copying the channel into a vector lets EXPECT_EQ compare whole channels at once.
std::vector<float> samples(const AudioBuffer& buffer, std::size_t channel) {
    auto s = buffer.channel(channel);
    return {s.begin(), s.end()};
}

// Keys are plain decimal with an optional plus and leading zeros, up to 4294967295. Minus signs,
// empty keys, overflow, spaces, fractions and names are refused, as are NaN and infinite values.
// "+12" and "0012" share id 12, so with 4294967295 there are 2 pending entries.
TEST(ClapLiveInsert, ParameterKeys) {
    auto unit = open_fixture("org.orvella.fixture.gain");
    auto insert = unit->insert().take();
    auto* live = static_cast<ClapLiveInsert*>(insert.get());
    EXPECT_TRUE(insert->set_parameter("+12", 0.5));
    EXPECT_TRUE(insert->set_parameter("0012", 0.5));  // the same id
    EXPECT_TRUE(insert->set_parameter("4294967295", 0.5));
    for (const char* key : {"12a", "-1", "+", "", "4294967296", " 1", "1.0", "gain"}) {
        EXPECT_FALSE(insert->set_parameter(key, 0.5)) << key;
    }
    EXPECT_FALSE(insert->set_parameter("3", std::nan("")));
    EXPECT_FALSE(insert->set_parameter("3", -INFINITY));
    EXPECT_EQ(live->pending_params(), 2u);
    // New ids from 100 fill the queue to capacity, after which the new id 99999 is refused.
    for (std::uint32_t id = 100; live->pending_params() < PendingParams::kCapacity; ++id) {
        ASSERT_TRUE(insert->set_parameter(std::to_string(id), 1.0));
    }
    EXPECT_FALSE(insert->set_parameter("99999", 1.0));
}

TEST(ClapLiveInsert, ProcessesInPlaceWithQueuedParameters) {
    auto unit = open_fixture("org.orvella.fixture.gain");
    auto insert = unit->insert().take();
    AudioBuffer buffer = ramp(2, 128);
    const AudioBuffer input = ramp(2, 128);

    // At the fixture's default gain, the output equals the input bit for bit.
    insert->process(buffer, 0, 128);  // gain 1
    EXPECT_EQ(samples(buffer, 0), samples(input, 0));
    EXPECT_EQ(samples(buffer, 1), samples(input, 1));

    ASSERT_TRUE(insert->set_parameter("0", 0.5));
    insert->process(buffer, 32, 64);  // only frames 32..96
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < 128; ++i) {
            // For example, channel 0, frame 40 holds 0.1 + 0.04 = 0.14 and becomes 0.07, while
            // frame 20 keeps 0.12.
            const float expected = i >= 32 && i < 96 ? input.channel(c)[i] * 0.5f : input.channel(c)[i];
            ASSERT_EQ(buffer.channel(c)[i], expected) << c << " " << i;
        }
    }
}

TEST(ClapLiveInsert, OutOfRangeCallsLeaveTheBufferAndPendingValues) {
    auto unit = open_fixture("org.orvella.fixture.gain", 64);
    auto insert = unit->insert().take();
    auto* live = static_cast<ClapLiveInsert*>(insert.get());
    ASSERT_TRUE(insert->set_parameter("0", 0.0));
    AudioBuffer buffer = ramp(2, 128);
    const AudioBuffer input = ramp(2, 128);
    // Only 100 of the 128 frames are active, and the unit's maximum block is 64.
    buffer.set_frames(100);
    struct Range {
        std::size_t start, frames;
    };
    // The ranges are empty, one frame over the maximum block, starting past the end, running past
    // the end, and one whose start plus length overflows. Each returns without processing, so the
    // queued gain 0 stays pending.
    for (const Range r : {Range{0, 0}, Range{0, 65}, Range{101, 8}, Range{90, 20}, Range{SIZE_MAX, 2}}) {
        insert->process(buffer, r.start, r.frames);
        for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(buffer.channel(0)[i], input.channel(0)[i]) << r.start;
        EXPECT_EQ(live->pending_params(), 1u);
    }
    // 36 + 64 = 100 meets both the active end and the maximum block, so frame 99 becomes 0 and the
    // queue drains.
    insert->process(buffer, 36, 64);  // exactly up to the active end
    EXPECT_EQ(buffer.channel(0)[99], 0.0f);
    EXPECT_EQ(live->pending_params(), 0u);
}

TEST(ClapLiveInsert, ChannelMapping) {
    // A mono plugin on a stereo buffer: channel 0 in, its output to both channels.
    auto mono = open_fixture("org.orvella.fixture.mono");
    AudioBuffer stereo = ramp(2, 32);
    mono->insert().value()->process(stereo, 0, 32);
    for (std::size_t i = 0; i < 32; ++i) {
        // The fixture negates its input, so both channels get channel 0's ramp negated. For
        // example, frame 3 gives -0.103.
        ASSERT_FLOAT_EQ(stereo.channel(0)[i], -float(0.1 + i * 0.001));
        ASSERT_FLOAT_EQ(stereo.channel(1)[i], -float(0.1 + i * 0.001));
    }
    // A mono buffer into a stereo plugin: its second input gets a copy of the first (the swap
    // plugin sends input 1 to output 0).
    auto swap = open_fixture("org.orvella.fixture.swap");
    AudioBuffer one = ramp(1, 32);
    const AudioBuffer input = ramp(1, 32);
    // Output 0 comes from input 1, which is a copy of input 0, so the single channel comes back
    // unchanged.
    swap->insert().value()->process(one, 0, 32);
    EXPECT_EQ(samples(one, 0), samples(input, 0));
}

TEST(ClapLiveInsert, PluginsWithoutMainPortsNeverProcess) {
    test::FixtureProbe probe;
    auto unit = open_fixture("org.orvella.fixture.no-audio");
    auto insert = unit->insert().take();
    AudioBuffer buffer = ramp(2, 32);
    probe.clear();
    insert->process(buffer, 0, 32);
    // No process call reaches the plugin, and the buffer keeps its ramp.
    EXPECT_EQ(probe.process_calls(), 0u);
    EXPECT_EQ(samples(buffer, 1), samples(ramp(2, 32), 1));
}

TEST(ClapLiveInsert, BusyCellSkipsTheBlockWithoutWaiting) {
    auto unit = open_fixture("org.orvella.fixture.gain");
    auto insert = unit->insert().take();
    auto* live = static_cast<ClapLiveInsert*>(insert.get());
    ASSERT_TRUE(insert->set_parameter("0", 0.25));
    AudioBuffer buffer = ramp(2, 64);
    const AudioBuffer input = ramp(2, 64);

    // Holding the cell from the main thread makes the render thread's try fail.
    unit->clap()->cell()->lock();  // a control call in progress on the main thread
    std::thread render([&] {
        insert->process(buffer, 0, 64);  // must return although the cell stays held
        insert->reset();
    });
    render.join();
    // The skipped block leaves the audio untouched and keeps 0.25 queued for a later block.
    EXPECT_EQ(samples(buffer, 0), samples(input, 0));
    EXPECT_EQ(live->pending_params(), 1u);
    unit->clap()->cell()->unlock();

    insert->process(buffer, 0, 64);
    // Once the cell is free, the queued gain applies: frame 10 gives (0.1 + 0.01) * 0.25 = 0.0275.
    EXPECT_FLOAT_EQ(buffer.channel(0)[10], input.channel(0)[10] * 0.25f);
    EXPECT_EQ(live->pending_params(), 0u);
}

TEST(ClapLiveInsert, RenderPathNeitherAllocatesNorLocks) {
    for (const char* id : {"org.orvella.fixture.gain", "org.orvella.fixture.flood-output"}) {
        auto unit = open_fixture(id);
        auto insert = unit->insert().take();
        AudioBuffer buffer = ramp(2, 128);
        insert->process(buffer, 0, 128);  // first block starts processing
        // The probe starts after the first block, so whatever starting the processing costs is not
        // counted. What follows is 20 blocks of parameter pushes, including values out of range
        // and undeclared ids, plus a reset.
        test::AudioPathProbe probe;
        for (int block = 0; block < 20; ++block) {
            insert->set_parameter("0", 0.5 + block * 0.01);
            insert->set_parameter("4000000000", 1e9);  // held to its range at the block
            insert->set_parameter("999", 0.5);         // never declared: dropped at the block
            insert->process(buffer, 0, 128);
        }
        insert->reset();
        EXPECT_EQ(probe.allocations(), 0u) << id;
        EXPECT_EQ(probe.locks(), 0u) << id;
    }
}

}  // namespace
}  // namespace orvella
