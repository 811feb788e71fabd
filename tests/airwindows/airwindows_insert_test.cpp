// A processor as an engine insert, built by name through the factory and the exported
// functions: name, keys, value sanitising, stereo, mono and channel-less buffers, prepare.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio_path_probe.h"
#include "orvella.h"
#include "orvella/airwindows/processor.h"
#include "orvella/factory.h"
#include "test_signal.h"

namespace orvella {
namespace {

// 1024 frames split into four whole blocks of 256, starting at 0, 256, 512 and 768, so render's
// loop covers every frame with no partial block.
constexpr std::size_t kFrames = 1024;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Prepares with a block size of 256 to match render's blocks. Callers dereference the result
// without checking it, so the slug must be one that builds.
std::unique_ptr<Insert> tape(double rate = 48000.0, const ParamMap& params = {}) {
    auto insert = build_insert("tape-machine", params);
    insert->prepare(rate, 256);
    return insert;
}

// Runs a two-channel program through the insert in blocks of 256.
std::vector<float> render(Insert& insert, std::size_t channels = 2) {
    AudioBuffer buffer(channels, kFrames);
    for (std::size_t c = 0; c < channels; ++c) {
        // Channel c is filled from the program seeded with c + 1, so left and right differ. A
        // single channel uses seed 1, the same program the mono comparison feeds the processor
        // directly.
        const auto signal = airwindows::test::program(kFrames, std::uint32_t(c + 1));
        std::copy(signal.begin(), signal.end(), buffer.channel_mut(c).begin());
    }
    for (std::size_t at = 0; at < kFrames; at += 256) insert.process(buffer, at, 256);
    std::vector<float> out;
    // Channels are appended one after another, not interleaved, so comparing two results checks
    // every sample of every channel in order.
    for (std::size_t c = 0; c < channels; ++c) out.insert(out.end(), buffer.channel(c).begin(), buffer.channel(c).end());
    return out;
}

TEST(AirwindowsInsert, BuildsOnlyKnownSlugs) {
    EXPECT_NE(build_insert("tape-machine", {}), nullptr);
    // Slugs match exactly: a different case, a trailing space, the empty name and any other name
    // all give no insert.
    for (const char* name : {"Tape-Machine", "tape-machine ", "", "ToTape6"}) EXPECT_EQ(build_insert(name, {}), nullptr) << name;
}

TEST(AirwindowsInsert, TakesExactlyItsTableKeys) {
    auto insert = tape();
    EXPECT_EQ(insert->name(), "tape-machine");
    EXPECT_EQ(insert->latency_frames(), 0u);
    EXPECT_FALSE(insert->takes_key_input());
    for (const char* key : {"input", "soften", "headBump", "flutter", "output", "mix"}) {
        EXPECT_TRUE(insert->set_parameter(key, 0.5)) << key;
    }
    // Keys are matched whole and by case: near spellings, a trailing space, the empty key and a
    // key outside this table are all refused.
    for (const char* key : {"Head Bump", "Head B", "headbump", "HEADBUMP", "mix ", "", "fader"}) {
        EXPECT_FALSE(insert->set_parameter(key, 0.5)) << key;
    }
}

TEST(AirwindowsInsert, ValuesAreClampedAndNaNFallsBackToTheDefault) {
    const auto reference = render(*tape());  // mix at its default 1
    struct Case {
        const char* key;
        double value;
    };
    // Setting 0.2 first means a value that the insert ignored would leave the insert at 0.2 and
    // show up as a difference. Every case must render exactly like the untouched reference: mix
    // 2.5 clamps to 1, its default, and the non-finite values land on the same setting as the
    // default.
    for (const Case& c : {Case{"mix", 2.5}, Case{"mix", kNaN}, Case{"input", kNaN},
                          Case{"input", std::numeric_limits<double>::infinity()}}) {
        auto insert = tape();
        insert->set_parameter(c.key, 0.2);
        EXPECT_TRUE(insert->set_parameter(c.key, c.value));
        EXPECT_EQ(render(*insert), reference) << c.key << " " << c.value;
    }
    auto muted = tape();
    // -4 is below the output range and clamps to its floor of 0, so both inserts render alike.
    muted->set_parameter("output", -4.0);
    auto floor = tape();
    floor->set_parameter("output", 0.0);
    EXPECT_EQ(render(*muted), render(*floor));
}

TEST(AirwindowsInsert, ConstructionMapIsReadWithTheTableDefaults) {
    // From the map, mix 0.25 is taken as given, NaN flutter keeps its default, soften 7 clamps to
    // 1 and "Mix" matches no key. by_calls sets exactly those two values.
    auto from_map = tape(48000.0, {{"mix", 0.25}, {"flutter", kNaN}, {"soften", 7.0}, {"Mix", 0.0}});
    auto by_calls = tape();
    by_calls->set_parameter("mix", 0.25);
    by_calls->set_parameter("soften", 1.0);
    EXPECT_EQ(render(*from_map), render(*by_calls));
}

TEST(AirwindowsInsert, ProcessesMonoAsTheProcessorsMonoPath) {
    auto insert = tape();
    const auto out = render(*insert, 1);
    // The bare processor at the same rate, fed the same seed-1 program in the same 256-frame
    // blocks through its mono path, must match the one-channel insert output bit for bit.
    auto processor = *airwindows::Processor::by_slug("tape-machine", 48000.0);
    auto expected = airwindows::test::program(kFrames, 1);
    for (std::size_t at = 0; at < kFrames; at += 256) processor.process_mono(std::span(expected).subspan(at, 256));
    EXPECT_EQ(out, expected);
}

TEST(AirwindowsInsert, LeavesFurtherChannelsAndChannelLessBuffersAlone) {
    auto insert = tape();
    AudioBuffer three(3, 64);
    for (std::size_t c = 0; c < 3; ++c) std::fill(three.channel_mut(c).begin(), three.channel_mut(c).end(), 0.25f);
    insert->process(three, 0, 64);
    // Only the first two channels are processed; a third keeps its 0.25 fill while channel 0
    // changes.
    for (float s : three.channel(2)) ASSERT_EQ(s, 0.25f);
    EXPECT_NE(three.channel(0)[10], 0.25f);
    AudioBuffer none;
    // A buffer without channels is passed over without touching any sample.
    insert->process(none, 0, 64);
    // A range that runs past the active frames is cut at them.
    AudioBuffer short_buffer(2, 64);
    short_buffer.set_frames(32);
    // Start 16 with 1000 frames is cut to the 16 frames left before 32. Start 40 lies past the
    // active frames, so nothing is processed.
    insert->process(short_buffer, 16, 1000);
    insert->process(short_buffer, 40, 8);
}

TEST(AirwindowsInsert, PrepareSetsTheRateOrItsFallbackAndResets) {
    auto at_44100 = tape(44100.0);
    const auto expected = render(*at_44100);
    // Zero, negative and NaN rates each fall back to the same rate as the 44.1 kHz insert. prepare
    // must also clear the state the earlier render left, so the output equals a fresh insert's.
    for (double rate : {0.0, -48000.0, kNaN}) {
        auto insert = tape();
        render(*insert);
        insert->prepare(rate, 256);
        EXPECT_EQ(render(*insert), expected) << rate;
    }
}

TEST(AirwindowsInsert, ResetKeepsParameters) {
    auto insert = tape();
    insert->set_parameter("flutter", 0.9);
    const auto first = render(*insert);
    // reset clears signal state but keeps flutter at 0.9, so the next render repeats the first
    // exactly.
    insert->reset();
    EXPECT_EQ(render(*insert), first);
}

TEST(AirwindowsInsert, MonoAndStereoProcessingNeitherAllocateNorLock) {
    auto insert = tape();
    AudioBuffer mono(1, 512), stereo(2, 512);
    {
        // The probe counts allocations, and locks where the platform can count them, while it
        // lives. Processing, parameter changes and reset inside its scope must make none.
        test::AudioPathProbe probe;
        for (int i = 0; i < 4; ++i) {
            insert->process(mono, 0, 512);
            insert->process(stereo, 100, 300);
            insert->set_parameter("flutter", 0.1 * i);
        }
        insert->reset();
        EXPECT_EQ(probe.allocations(), 0u);
        if (test::AudioPathProbe::counts_locks()) {
            EXPECT_EQ(probe.locks(), 0u);
        }
    }
}

TEST(AirwindowsInsert, RunsThroughTheExportedFunctionsInStereoAndMono) {
    OvInsert* handle = ov_insert_new("tape-machine", 512, 48000.0);
    ASSERT_NE(handle, nullptr) << ov_last_error();
    EXPECT_EQ(ov_insert_latency(handle), 0u);
    EXPECT_EQ(ov_insert_set_param(handle, "headBump", 0.7), 0);
    // A known key returns 0 and an unknown one returns -6.
    EXPECT_EQ(ov_insert_set_param(handle, "Head Bump", 0.7), -6);
    auto left = airwindows::test::program(2000, 1), right = airwindows::test::program(2000, 2);
    const auto original = left;
    EXPECT_EQ(ov_insert_process(handle, left.data(), right.data(), 2000), 0);
    EXPECT_NE(left, original);
    // Every processed sample must be finite and below full scale.
    for (float s : left) ASSERT_TRUE(std::isfinite(s) && std::abs(s) < 1.0f);
    ov_insert_reset(handle);
    auto mono = original;
    // A null right pointer makes the call process the left buffer alone as mono.
    EXPECT_EQ(ov_insert_process(handle, mono.data(), nullptr, 2000), 0);
    EXPECT_NE(mono, original);
    ov_insert_free(handle);
}

}  // namespace
}  // namespace orvella
