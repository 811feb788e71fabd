// "pitch-shift" on both engines, and the 128-frame quantum exchange it shares with other kinds.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/quantum_buffer.h"
#include "orvella/factory.h"
#include "pitch_measure.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::AudioBuffer;
using orvella::ParamMap;

constexpr double kRate = 48000.0;
constexpr std::size_t kLiveLatency = 5759 + 128;  // the stretcher's delay plus one quantum
constexpr std::size_t kShifterLatency = 2176;

// Builds a "pitch-shift" insert and, unless told not to, prepares it at 48 kHz with blocks of up
// to 512 frames; nothing checks for a null insert here, so the kind must build.
std::unique_ptr<orvella::Insert> pitch_shift(const ParamMap& params = {}, bool prepared = true) {
    auto insert = orvella::build_insert("pitch-shift", params);
    if (prepared) insert->prepare(kRate, 512);
    return insert;
}

// Channel c is seeded with c + 1, so the channels differ and a swap or mix-up between them would
// show.
std::vector<std::vector<float>> programme(std::size_t channels, std::size_t frames) {
    std::vector<std::vector<float>> s;
    for (std::size_t c = 0; c < channels; ++c) s.push_back(orvella::test::programme_signal(frames, kRate, uint32_t(c + 1)));
    return s;
}

// Each channel must be exactly 0 for its first latency frames and then equal the input latency
// frames earlier, compared bit for bit.
void expect_delayed(const std::vector<std::vector<float>>& out, const std::vector<std::vector<float>>& in,
                    std::size_t latency) {
    for (std::size_t c = 0; c < in.size(); ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_EQ(out[c][i], i < latency ? 0.0f : in[c][i - latency]) << "channel " << c << ", frame " << i;
}

// exchange is fed one frame at a time, so it should report a full quantum at frames 127 and 255
// only; after 300 frames that is two wraps, and 44 frames sit in the third quantum.
TEST(QuantumBuffer, ReturnsEachQuantumOneQuantumLaterAndSanitisesInput) {
    orvella::dsp::QuantumBuffer q;
    AudioBuffer buffer(2, 300);
    buffer.set_frames(300);
    for (std::size_t i = 0; i < 300; ++i) {
        buffer.channel_mut(0)[i] = float(i);
        buffer.channel_mut(1)[i] = i == 5 ? std::numeric_limits<float>::quiet_NaN() : -float(i);
    }
    std::size_t wraps = 0;
    for (std::size_t i = 0; i < 300; ++i) {
        if (q.exchange(buffer, i, 2)) {
            ++wraps;
            EXPECT_EQ(i % 128, 127u);
            if (wraps == 1) {
            EXPECT_EQ(q.input1[5], 0.0f);  // NaN came in as 0
        }
            // Whatever is written to the outputs on a wrap is what the next quantum's frames are
            // overwritten with, which gives the one-quantum delay checked below.
            q.output0 = q.input0;  // an identity processor
            q.output1 = q.input1;
        }
    }
    EXPECT_EQ(wraps, 2u);
    EXPECT_EQ(q.position, 300u - 256u);
    for (std::size_t i = 0; i < 300; ++i) {
        const float want = i < 128 ? 0.0f : float(i - 128);
        ASSERT_EQ(buffer.channel(0)[i], want) << i;
        // The NaN entered at frame 5 as 0, so 128 frames later frame 133 reads 0 instead of -5.
        ASSERT_EQ(buffer.channel(1)[i], i == 133 ? 0.0f : -want) << i;
    }
    // reset rewinds the position and clears the output, so the next quantum after it starts from
    // silence.
    q.reset();
    EXPECT_EQ(q.position, 0u);
    EXPECT_EQ(q.output0[0], 0.0f);
}

// Unprepared, the insert reports no latency and must leave every sample as it was.
TEST(PitchShift, BeforePrepareItLeavesTheBufferAlone) {
    auto insert = pitch_shift({}, false);
    EXPECT_EQ(insert->latency_frames(), 0u);
    auto signal = programme(2, 1000);
    const auto before = signal;
    orvella::test::run_insert(*insert, signal, 256);
    EXPECT_EQ(signal, before);
}

// Both engines, with one and two channels: block sizes 500 and 333 are not multiples of 128, so
// the delay must not depend on how the blocks fall, and after reset it must start again from
// silence.
TEST(PitchShift, AtZeroSemitonesBothEnginesAreExactDelays) {
    const struct {
        ParamMap params;
        std::size_t latency;
    } engines[] = {{{}, kLiveLatency}, {{{"lowLatency", 1.0}}, kShifterLatency}};
    for (const auto& engine : engines) {
        for (std::size_t channels : {1u, 2u}) {
            auto insert = pitch_shift(engine.params);
            ASSERT_EQ(insert->latency_frames(), engine.latency);
            const auto in = programme(channels, 20000);
            auto out = in;
            orvella::test::run_insert(*insert, out, 500);
            expect_delayed(out, in, engine.latency);
            // After a reset, again from silence.
            insert->reset();
            out = in;
            orvella::test::run_insert(*insert, out, 333);
            expect_delayed(out, in, engine.latency);
        }
    }
}

// 128 loud frames in two 64-frame blocks must all come out as 0; the second pass repeats this
// after a reset that follows 9000 frames of programme.
TEST(PitchShift, TheFirstQuantumAfterPrepareOrResetIsSilentWhateverTheInput) {
    for (std::size_t channels : {1u, 2u}) {
        auto insert = pitch_shift({{"semitones", 7.0}});
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::vector<float>> loud(channels, std::vector<float>(128, 0.9f));
            orvella::test::run_insert(*insert, loud, 64);
            for (const auto& ch : loud) EXPECT_EQ(ch, std::vector<float>(128, 0.0f)) << channels << " channels";
            auto more = programme(channels, 9000);
            orvella::test::run_insert(*insert, more, 512);
            insert->reset();
        }
    }
}

TEST(PitchShift, SemitonesAreHeldToTwoOctavesAndNonFiniteMeansZero) {
    const auto in = programme(2, 12000);
    // A NaN for later means no change after construction; any other value is set live and must be
    // accepted.
    const auto run = [&](const ParamMap& params, double later = std::numeric_limits<double>::quiet_NaN()) {
        auto insert = pitch_shift(params);
        if (!std::isnan(later)) {
            EXPECT_TRUE(insert->set_parameter("semitones", later));
        }
        auto out = in;
        orvella::test::run_insert(*insert, out, 256);
        return out;
    };
    // 30 semitones at construction is held to 24; below, -99 set live is held to -24, and NaN or
    // infinity act as the default build.
    EXPECT_EQ(run({{"semitones", 30.0}}), run({{"semitones", 24.0}}));
    EXPECT_EQ(run({}, -99.0), run({{"semitones", -24.0}}));
    EXPECT_EQ(run({{"semitones", std::numeric_limits<double>::quiet_NaN()}}), run({}));
    EXPECT_EQ(run({{"semitones", 5.0}}, std::numeric_limits<double>::infinity()), run({}));

    auto insert = pitch_shift();
    // The engine is chosen once built: "lowLatency" is refused later and the latency stays the
    // stretcher's. At construction a NaN keeps the stretcher while -0.5 selects the shifter.
    EXPECT_FALSE(insert->set_parameter("lowLatency", 1.0));
    EXPECT_EQ(insert->latency_frames(), kLiveLatency);
    EXPECT_EQ(pitch_shift({{"lowLatency", std::numeric_limits<double>::quiet_NaN()}})->latency_frames(), kLiveLatency);
    EXPECT_EQ(pitch_shift({{"lowLatency", -0.5}})->latency_frames(), kShifterLatency);
}

// The value in force when a quantum is complete is the one its processing uses: a change made
// anywhere inside a quantum acts as one made at its start, and not before. Quantum 78 holds a
// stretcher frame (the 7th, at 7 x 1440 input samples), so it tells the cases apart.
TEST(PitchShift, ATranspositionChangeTakesEffectFromTheNextQuantum) {
    const auto in = programme(2, 30000);
    // Frames go through one at a time in a one-frame buffer, so the change lands exactly on frame
    // change_at.
    const auto run = [&](std::size_t change_at) {
        auto insert = pitch_shift({{"semitones", 3.0}});
        auto out = in;
        AudioBuffer buffer(2, 1);
        for (std::size_t i = 0; i < in[0].size(); ++i) {
            if (i == change_at) insert->set_parameter("semitones", -5.0);
            buffer.set_frames(1);
            buffer.channel_mut(0)[0] = out[0][i];
            buffer.channel_mut(1)[0] = out[1][i];
            insert->process(buffer, 0, 1);
            out[0][i] = buffer.channel(0)[0];
            out[1][i] = buffer.channel(1)[0];
        }
        return out;
    };
    // Quantum 78 spans frames 9984 to 10111; changes at 10034, 9984 and 10111 must give identical
    // output, while one at 10112, in quantum 79, must not.
    const auto mid_quantum = run(128 * 78 + 50);
    EXPECT_EQ(mid_quantum, run(128 * 78));
    EXPECT_EQ(mid_quantum, run(128 * 78 + 127));
    EXPECT_NE(mid_quantum, run(128 * 79));
}

TEST(PitchShift, BothEnginesMoveASineByTheirTransposition) {
    // 750 Hz lies on a bin of the vocoder's frame, so both engines should land it on 1500 Hz. The
    // vocoder moves bins one by one, so the window's side bins land two bins apart and part of
    // the level is lost; the stretcher moves each partial whole.
    const struct {
        ParamMap params;
        double level, tolerance;
    } engines[] = {{{}, 1.0, 0.05}, {{{"lowLatency", 1.0}}, 2.0 / 3.0, 0.05}};
    for (const auto& [params, expected_level, tolerance] : engines) {
        auto insert = pitch_shift(params);
        ASSERT_TRUE(insert->set_parameter("semitones", 12.0));
        std::vector<std::vector<float>> signal{std::vector<float>(60000)};
        for (std::size_t i = 0; i < signal[0].size(); ++i)
            signal[0][i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 750.0 * double(i) / kRate));
        orvella::test::run_insert(*insert, signal, 256);
        // The partial is measured from frame 20000, past both engines' latencies (5887 and 2176
        // frames), and must lie within 1 cent of 1500 Hz.
        const double got = orvella::test::partial_frequency(signal[0], 20000, 1500.0, kRate);
        EXPECT_NEAR(orvella::test::cents(got, 1500.0), 0.0, 1.0) << insert->latency_frames();
        const double level = std::abs(orvella::test::windowed_tone(signal[0], 30000, 16384, 1500.0, kRate));
        // The measured level is divided by 0.5 x 16384 / 4, so the stretcher should read about 1
        // and the vocoder about 2/3, each within 0.05.
        EXPECT_NEAR(level / (0.5 * 16384 / 4.0), expected_level, tolerance) << insert->latency_frames();
    }
}

}  // namespace
