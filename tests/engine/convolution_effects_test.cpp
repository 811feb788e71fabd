// "ir-reverb", "gated-reverb" and "amp-sim": dry and wet paths, parameters, and the one-channel
// mix of both convolutions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effects/impulse_responses.h"
#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::ParamMap;

// All inserts here run at 48 kHz, so the 0.125 s pre-delay below is 6000 frames and the 0.1 s gate
// hold is 4800 frames.
constexpr double kRate = 48000.0;

// Builds the insert with its construction parameters, then prepares it for blocks of at most 512
// frames. A null from build_insert is reported and left unprepared.
std::unique_ptr<orvella::Insert> prepared(const std::string& kind, const ParamMap& params = {}) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    if (insert) insert->prepare(kRate, 512);
    return insert;
}

// Takes the channels by value and returns the processed copy, so the caller keeps its input to
// compare against. The default 128-frame blocks stay under the prepared 512.
std::vector<std::vector<float>> run(orvella::Insert& insert, std::vector<std::vector<float>> channels,
                                    std::size_t block = 128) {
    orvella::test::run_insert(insert, channels, block);
    return channels;
}

// Programme material at kRate; the tests pass different seeds so the left and right channels are
// not the same signal.
std::vector<float> programme(std::size_t frames, std::uint32_t seed = 1) {
    return orvella::test::programme_signal(frames, kRate, seed);
}

TEST(IrReverb, PassesExactlyTheDryShareUntilTheResponseBegins) {
    // Counts the leading frames where both channels of built-in room 1 are zero. Until then the
    // wet path can add nothing, so the output must be the dry share alone.
    const std::size_t silent = [] {
        std::size_t i = 0;
        const std::vector<float> l = orvella::effects::builtin_impulse(1, 0, kRate);
        const std::vector<float> r = orvella::effects::builtin_impulse(1, 1, kRate);
        while (l[i] == 0.0f && r[i] == 0.0f) ++i;
        return i;
    }();
    // Guards against a room that starts at once, which would leave the exact dry-share check with
    // almost nothing to test.
    ASSERT_GT(silent, 100u);
    const std::vector<float> left = programme(4000, 1), right = programme(4000, 2);
    // Runs both mono and stereo; resize drops the right channel for the one-channel case.
    for (std::size_t channels : {1u, 2u}) {
        auto insert = prepared("ir-reverb");
        std::vector<std::vector<float>> in{left, right};
        in.resize(channels);
        const auto out = run(*insert, in);
        for (std::size_t c = 0; c < channels; ++c) {
            // Exact float equality: over this stretch the output is the input times the 0.8 dry
            // share, bit for bit.
            for (std::size_t i = 0; i < silent; ++i) ASSERT_EQ(out[c][i], in[c][i] * 0.8f) << c << " " << i;
            std::size_t differing = 0;
            // After the response begins, more than half the frames must differ from the dry share
            // alone, which shows the convolution reached the output.
            for (std::size_t i = silent; i < out[c].size(); ++i) differing += out[c][i] != in[c][i] * 0.8f;
            EXPECT_GT(differing, out[c].size() / 2) << "no reverb arrived on channel " << c;
        }
    }
}

// Dry 1 and wet 0 must give back the input exactly, over 20000 frames in two channels.
TEST(IrReverb, DryOnlyIsTheInputUnchanged) {
    auto insert = prepared("ir-reverb", {{"dry", 1}, {"wet", 0}});
    const std::vector<std::vector<float>> in{programme(20000, 1), programme(20000, 2)};
    EXPECT_EQ(run(*insert, in), in);
}

// The wet path alone is the band-limited input convolved with the room; a pre-delay only moves it.
TEST(IrReverb, PredelayShiftsTheWetPathAndZeroHasNone) {
    std::vector<float> impulse(30000, 0.0f);
    // The impulse sits at frame 10, so the plain wet output must be silent for frames 0 to 9. The
    // delayed one must be silent up to frame 6009.
    impulse[10] = 1.0f;
    // Dry 0 isolates the wet path, and cut-offs at 20 Hz and 20 kHz apply the same band limit to
    // both runs.
    const ParamMap wet_only{{"dry", 0}, {"wet", 1}, {"lowCut", 20}, {"highCut", 20000}};
    auto plain = prepared("ir-reverb", wet_only);
    ParamMap delayed_params = wet_only;
    delayed_params["predelay"] = 0.125;
    auto delayed = prepared("ir-reverb", delayed_params);
    const auto a = run(*plain, {impulse, impulse});
    const auto b = run(*delayed, {impulse, impulse});
    // 0.125 s × 48000 = 6000 frames.
    const std::size_t shift = 6000;
    for (std::size_t i = 0; i < 10; ++i) ASSERT_EQ(a[0][i], 0.0f);
    for (std::size_t i = 0; i < shift + 10; ++i) ASSERT_EQ(b[0][i], 0.0f) << i;
    for (std::size_t i = 0; i + shift < a[0].size(); ++i) ASSERT_NEAR(b[0][i + shift], a[0][i], 1e-6) << i;
}

struct RoomChoice {
    double given;
    double room;
};

TEST(IrReverb, RoomIndexRoundsHalfUpThenClamps) {
    // 2.5 rounds up to 3, 2.4 down to 2, 9 clamps to 5, -3 to 0, and NaN falls back to room 1.
    const RoomChoice cases[] = {{2.5, 3}, {2.4, 2}, {9, 5}, {-3, 0}, {std::numeric_limits<double>::quiet_NaN(), 1}};
    const std::vector<std::vector<float>> in{programme(40000, 1), programme(40000, 2)};
    for (const RoomChoice& c : cases) {
        auto given = prepared("ir-reverb", {{"ir", c.given}});
        auto expected = prepared("ir-reverb", {{"ir", c.room}});
        EXPECT_EQ(run(*given, in), run(*expected, in)) << c.given;
    }
    auto room2 = prepared("ir-reverb", {{"ir", 2}});
    auto room3 = prepared("ir-reverb", {{"ir", 3}});
    // Rooms 2 and 3 must sound different, otherwise the equalities above would prove nothing.
    EXPECT_NE(run(*room2, in), run(*room3, in));
}

struct KeyCase {
    const char* kind;
    const char* key;
    bool accepted;
};

// Keys are case-sensitive ("Wet" is refused), and "ir" is refused after building, so the room is
// chosen only at construction. Gated reverb takes only "mix" live; amp-sim refuses "gain" and
// "presence".
TEST(ConvolutionEffects, SetParameterTakesOnlyTheLiveKeys) {
    const KeyCase cases[] = {
        {"ir-reverb", "wet", true},       {"ir-reverb", "dry", true},      {"ir-reverb", "predelay", true},
        {"ir-reverb", "lowCut", true},    {"ir-reverb", "highCut", true},  {"ir-reverb", "ir", false},
        {"ir-reverb", "Wet", false},      {"gated-reverb", "mix", true},   {"gated-reverb", "size", false},
        {"gated-reverb", "decay", false}, {"gated-reverb", "hold", false},   {"amp-sim", "bass", true},
        {"amp-sim", "mid", true},         {"amp-sim", "treble", true},     {"amp-sim", "level", true},
        {"amp-sim", "gain", false},       {"amp-sim", "presence", false},
    };
    for (const KeyCase& c : cases) {
        auto insert = orvella::build_insert(c.kind, {});
        ASSERT_NE(insert, nullptr);
        EXPECT_EQ(insert->set_parameter(c.key, 0.5), c.accepted) << c.kind << " " << c.key;
    }
}

// A later value through set_parameter does what the same value at construction does, and a
// non-finite one falls back to the key's default.
TEST(ConvolutionEffects, LiveValuesMatchConstructionValues) {
    const std::vector<std::vector<float>> in{programme(12000, 1), programme(12000, 2)};
    auto built = prepared("ir-reverb", {{"wet", 0.6}, {"lowCut", 400}, {"highCut", 5000}, {"predelay", 0.01}});
    auto live = prepared("ir-reverb");
    live->set_parameter("wet", 0.6);
    live->set_parameter("lowCut", 400);
    live->set_parameter("highCut", 5000);
    live->set_parameter("predelay", 0.01);
    EXPECT_EQ(run(*built, in), run(*live, in));

    // NaN through set_parameter restores the default mix, not the 0.9 given at build, so the
    // output matches a fresh instance.
    auto fallback = prepared("gated-reverb", {{"mix", 0.9}});
    fallback->set_parameter("mix", std::numeric_limits<double>::quiet_NaN());
    auto plain = prepared("gated-reverb");
    EXPECT_EQ(run(*fallback, in), run(*plain, in));
}

// With one channel, each kind plays the average of its left and right convolution of that
// channel, which a stereo run with the channel on both sides shows separately.
TEST(ConvolutionEffects, OneChannelPlaysTheAverageOfBothConvolutions) {
    const std::vector<float> x = programme(15000, 3);
    const std::pair<const char*, ParamMap> kinds[] = {
        {"ir-reverb", {{"dry", 0}, {"wet", 1}}},
        {"gated-reverb", {{"mix", 1}}},
        {"amp-sim", {}},
    };
    for (const auto& [kind, params] : kinds) {
        auto stereo = prepared(kind, params);
        auto mono = prepared(kind, params);
        // The same signal on both sides gives the left and right convolutions separately.
        const auto both = run(*stereo, {x, x});
        const auto one = run(*mono, {x});
        // Left and right must differ, otherwise the average check would hold trivially.
        ASSERT_NE(both[0], both[1]) << kind;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Exact equality: the mono output is the float sum of both sides times 0.5.
            ASSERT_EQ(one[0][i], (both[0][i] + both[1][i]) * 0.5f) << kind << " " << i;
        }
    }
}

TEST(GatedReverb, TheTailStopsAtTheHold) {
    std::vector<float> impulse(20000, 0.0f);
    impulse[0] = 1.0f;
    auto insert = prepared("gated-reverb", {{"mix", 1}, {"hold", 0.1}});
    const auto out = run(*insert, {impulse, impulse});
    float before = 0.0f, after = 0.0f;
    for (std::size_t i = 0; i < out[0].size(); ++i) {
        // Frames before 4800 (the 0.1 s hold at 48 kHz) count towards the tail's peak, and later
        // ones towards what leaks past the gate.
        float& part = i < 4800 ? before : after;
        part = std::max(part, std::abs(out[0][i]));
    }
    EXPECT_GT(before, 1e-3f);
    // Past the hold the peak must be below a millionth of the tail's, that is more than 120 dB
    // down.
    EXPECT_LT(after, 1e-6f * before);
}

// Before prepare the latency is 0 and processing passes the input through unchanged, and reset
// does not change that.
TEST(ConvolutionEffects, NothingHappensBeforePrepare) {
    for (const char* kind : {"ir-reverb", "gated-reverb", "amp-sim"}) {
        auto insert = orvella::build_insert(kind, {});
        ASSERT_NE(insert, nullptr);
        EXPECT_EQ(insert->latency_frames(), 0u);
        EXPECT_FALSE(insert->takes_key_input());
        EXPECT_EQ(insert->name(), kind);
        const std::vector<std::vector<float>> in{programme(1000, 1), programme(1000, 2)};
        EXPECT_EQ(run(*insert, in), in) << kind;
        insert->reset();
        EXPECT_EQ(run(*insert, in), in) << kind;
    }
}

// "level" scales the finished signal and nothing else; a non-finite value means 0 dB.
TEST(AmpSim, LevelScalesTheOutput) {
    const std::vector<std::vector<float>> in{programme(9000, 1), programme(9000, 2)};
    auto unity = prepared("amp-sim");
    const auto reference = run(*unity, in);
    auto quieter = prepared("amp-sim", {{"level", -6}});
    const auto out = run(*quieter, in);
    // -6 dB as a float factor; each output frame must equal the reference times it exactly.
    const float gain = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < out[c].size(); ++i) ASSERT_EQ(out[c][i], reference[c][i] * gain) << c << " " << i;
    }
    // Reset clears the state left by the first run, so the second run can match a fresh unity
    // instance exactly.
    quieter->reset();
    // An infinite level counts as 0 dB, so the output returns to the unity reference.
    quieter->set_parameter("level", std::numeric_limits<double>::infinity());
    EXPECT_EQ(run(*quieter, in), reference);
}

struct ToneCase {
    const char* key;
    double db;
    double frequency;
    double min_change_db, max_change_db;
};

// At a low level the drive is nearly linear, so a band's change against the flat stack is the
// tone stack's alone (the cabinet after it is the same filter in both runs).
TEST(AmpSim, ToneStackBoostsAndCutsItsBands) {
    // Each case gives the allowed change in dB at one frequency. A boost should land near its 12
    // dB inside its band and near 0 dB far from it.
    const ToneCase cases[] = {
        {"bass", 12, 50, 10, 12.5},     {"bass", 12, 5000, -0.5, 0.5},  {"bass", -12, 50, -12.5, -10},
        {"mid", 12, 800, 11.5, 12.5},   {"mid", 12, 60, -0.5, 1.0},     {"treble", 12, 12000, 10, 12.5},
        {"treble", -12, 12000, -12.5, -10}, {"treble", 12, 100, -0.5, 0.5},
    };
    for (const ToneCase& c : cases) {
        // A gain of 1 with a 0.001-amplitude sine keeps the drive near linear, so the ratio
        // between the toned and flat runs measures only the tone stack.
        auto flat = prepared("amp-sim", {{"gain", 1}});
        auto toned = prepared("amp-sim", {{"gain", 1}, {c.key, c.db}});
        const double change = 20.0 * std::log10(orvella::test::measured_gain(*toned, c.frequency, kRate, 0.001) /
                                                 orvella::test::measured_gain(*flat, c.frequency, kRate, 0.001));
        EXPECT_GE(change, c.min_change_db) << c.key << " " << c.db << " at " << c.frequency;
        EXPECT_LE(change, c.max_change_db) << c.key << " " << c.db << " at " << c.frequency;
    }
}

}  // namespace
