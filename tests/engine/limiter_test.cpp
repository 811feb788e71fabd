// "limiter": latency and transparency, the true peak of its output against an independent
// meter on signals made to provoke overshoot, release timing, and its settings.

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/true_peak_limiter.h"
#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::ParamMap;

constexpr double kRate = 48000.0;

double db_to_lin(double db) { return std::pow(10.0, db / 20.0); }
double lin_to_db(double lin) { return 20.0 * std::log10(lin); }

std::unique_ptr<orvella::Insert> limiter(const ParamMap& params = {}, double rate = kRate, std::size_t block = 256) {
    auto insert = orvella::build_insert("limiter", params);
    EXPECT_NE(insert, nullptr);
    insert->prepare(rate, block);
    return insert;
}

struct Stereo {
    std::vector<float> left, right;
};

Stereo run(orvella::Insert& insert, Stereo signal, std::size_t block = 256) {
    std::vector<std::vector<float>> channels{std::move(signal.left), std::move(signal.right)};
    orvella::test::run_insert(insert, channels, block);
    return {std::move(channels[0]), std::move(channels[1])};
}

// The 4x oversampled peak of each channel, by the loudness-metering library; the larger one.
double reference_true_peak(const Stereo& s) {
    ebur128_state* meter = ebur128_init(2, static_cast<unsigned long>(kRate), EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved;
    // The signal should end in silence, which also flushes the meter's interpolation filter.
    const std::size_t frames = s.left.size();
    interleaved.reserve(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        interleaved.push_back(s.left[i]);
        interleaved.push_back(s.right[i]);
    }
    ebur128_add_frames_float(meter, interleaved.data(), frames);
    double peak = 0.0;
    for (unsigned c = 0; c < 2; ++c) {
        double channel_peak = 0.0;
        ebur128_true_peak(meter, c, &channel_peak);
        peak = std::max(peak, channel_peak);
    }
    ebur128_destroy(&meter);
    return peak;
}

double sample_peak(const Stereo& s) {
    double peak = 0.0;
    for (const auto* ch : {&s.left, &s.right})
        for (float v : *ch) peak = std::max(peak, std::fabs(double(v)));
    return peak;
}

TEST(Limiter, LatencyIsTheImpulseDelayAndQuietInputPassesAsAnExactDelayedCopyFromTheFirstFrame) {
    const std::pair<double, std::size_t> cases[] = {{48000, 105}, {44100, 97}, {96000, 201}, {2000, 17}};
    for (auto [rate, latency] : cases) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        auto before = orvella::build_insert("limiter", {});
        EXPECT_EQ(before->latency_frames(), 0u);

        auto insert = limiter({}, rate, 300);
        EXPECT_EQ(insert->latency_frames(), latency);

        std::vector<float> impulse(1000, 0.0f);
        impulse[0] = 0.5f;
        const Stereo out = run(*insert, {impulse, impulse}, 300);
        std::size_t first = 0;
        while (first < out.left.size() && out.left[first] == 0.0f) ++first;
        EXPECT_EQ(first, latency);

        // A fresh limiter: its first requests must already count, or the gain starts wrong.
        insert = limiter({}, rate, 300);
        Stereo quiet{orvella::test::programme_signal(20000, rate, 1), orvella::test::programme_signal(20000, rate, 2)};
        for (auto* ch : {&quiet.left, &quiet.right})
            for (float& v : *ch) v *= 0.5f;
        const Stereo copy = run(*insert, quiet, 300);
        for (std::size_t i = 0; i < latency; ++i) ASSERT_EQ(copy.left[i], 0.0f) << i;
        EXPECT_EQ(std::memcmp(copy.left.data() + latency, quiet.left.data(), (20000 - latency) * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(copy.right.data() + latency, quiet.right.data(), (20000 - latency) * sizeof(float)), 0);
    }
}

// Signals that provoke overshoot, each the same on both channels or differing between them.
struct TortureSignal {
    const char* name;
    std::function<float(std::size_t i, int channel)> sample;
};

float white(std::size_t i, int channel) {
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + static_cast<std::uint32_t>(channel) * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return float(x) / 2147483648.0f - 1.0f;
}

const TortureSignal kTorture[] = {
    {"full-scale square 100 Hz", [](std::size_t i, int) { return (i / 240) % 2 ? -1.0f : 1.0f; }},
    {"full-scale square 1 kHz", [](std::size_t i, int) { return (i / 24) % 2 ? -1.0f : 1.0f; }},
    {"full-scale square at a quarter of the rate", [](std::size_t i, int) { return (i / 2) % 2 ? -1.0f : 1.0f; }},
    {"full-scale square at half the rate", [](std::size_t i, int) { return i % 2 ? -1.0f : 1.0f; }},
    {"sine at a quarter of the rate, 45 degrees",
     [](std::size_t i, int) { return float(std::sin(std::numbers::pi / 2 * double(i) + std::numbers::pi / 4)); }},
    {"sine at a quarter of the rate, 45 degrees, opposite channels",
     [](std::size_t i, int c) {
         return float((c ? -1 : 1) * std::sin(std::numbers::pi / 2 * double(i) + std::numbers::pi / 4));
     }},
    {"DC steps", [](std::size_t i, int) { return std::array{0.0f, 1.0f, -1.0f, 1.0f, 0.0f, -1.0f}[(i / 4000) % 6]; }},
    {"full scale from the first frame", [](std::size_t i, int c) { return c ? -1.0f : 1.0f; }},
    {"noise burst after silence", [](std::size_t i, int c) { return i < 9600 ? 0.0f : white(i, c); }},
    {"sine burst after silence",
     [](std::size_t i, int) {
         return i < 9600 || (i / 4800) % 2 ? 0.0f : float(std::sin(2 * std::numbers::pi * 997.0 * double(i) / kRate));
     }},
    {"programme material", [](std::size_t i, int c) {
         static const std::vector<float> l = orvella::test::programme_signal(24000, kRate, 1);
         static const std::vector<float> r = orvella::test::programme_signal(24000, kRate, 2);
         return (c ? r : l)[i];
     }},
};

// Measured with the loudness-metering library's 4x interpolator, the output's true peak may pass
// the ceiling a little, for two reasons. The limiter's own interpolation looks between samples at
// the odd eighths only, so a peak half-way between two samples is seen slightly short of its
// height (about 0.16 dB for a sine at a quarter of the rate, 45 degrees out). And the two
// interpolators disagree most near half the rate, where full-band noise and a square at half the
// rate put their energy: those read up to about 0.27 dB over. Sample peaks never pass the ceiling.
TEST(Limiter, TruePeakStaysAtTheCeilingOnSignalsThatProvokeOvershoot) {
    constexpr double kAllowedOvershootDb = 0.3;
    const struct {
        double ceiling, drive;
    } settings[] = {{-0.3, 0}, {-0.3, 10}, {-1, 20}, {-6, 3}, {0, 0}};
    double worst_db = -100.0;
    for (const TortureSignal& signal : kTorture) {
        double signal_worst_db = -100.0;
        for (const auto& setting : settings) {
            SCOPED_TRACE(testing::Message() << signal.name << ", ceiling " << setting.ceiling << " dB, drive "
                                            << setting.drive << " dB");
            auto insert = limiter({{"ceiling", setting.ceiling}, {"threshold", setting.ceiling - setting.drive}});
            // Silence after the signal lets its end pass through the limiter too.
            Stereo in{std::vector<float>(26000, 0.0f), std::vector<float>(26000, 0.0f)};
            for (std::size_t i = 0; i < 24000; ++i) {
                in.left[i] = signal.sample(i, 0);
                in.right[i] = signal.sample(i, 1);
            }
            const Stereo out = run(*insert, in);
            EXPECT_LE(sample_peak(out), db_to_lin(setting.ceiling) * (1.0 + 1e-6));
            const double over_db = lin_to_db(reference_true_peak(out)) - setting.ceiling;
            EXPECT_LE(over_db, kAllowedOvershootDb);
            signal_worst_db = std::max(signal_worst_db, over_db);
        }
        std::cout << "true peak over the ceiling, at worst: " << signal_worst_db << " dB, " << signal.name << "\n";
        worst_db = std::max(worst_db, signal_worst_db);
    }
    RecordProperty("worst_overshoot_db", std::to_string(worst_db));
}

// Driven hard, then quiet: after the look-ahead hold the gain returns to 1 as a one-pole release
// with the release time as its time constant (the short moving average scales the remaining
// distance by a constant and leaves the ratio alone). Out-of-range times are clamped.
TEST(Limiter, GainRecoversWithTheReleaseTime) {
    const std::pair<double, double> cases[] = {{0.05, 0.05}, {0.2, 0.2}, {0.0, 0.001}, {10.0, 1.0}};
    for (auto [release, tau] : cases) {
        SCOPED_TRACE(testing::Message() << "release " << release);
        auto insert = limiter({{"threshold", -10.3}, {"release", release}});
        const double drive = db_to_lin(10.0);
        const std::size_t latency = insert->latency_frames();
        const std::size_t drop = 4800;
        const std::size_t t1 = drop + 2 * latency + static_cast<std::size_t>(2 * tau * kRate);
        const std::size_t t2 = t1 + static_cast<std::size_t>(tau * kRate);
        std::vector<float> signal(t2 + latency + 10, 0.01f);
        std::fill(signal.begin(), signal.begin() + drop, 1.0f);
        const Stereo out = run(*insert, {signal, signal});
        auto gain_at = [&](std::size_t t) { return out.left[t + latency] / (signal[t] * drive); };
        EXPECT_LT(gain_at(drop - 1), 0.4);
        EXPECT_NEAR((1.0 - gain_at(t2)) / (1.0 - gain_at(t1)), std::exp(-1.0), 2e-3);
    }
}

TEST(Limiter, ThresholdDrivesTheInputUpToTheCeiling) {
    const struct {
        ParamMap params;
        double drive_db;
    } cases[] = {
        {{}, 0.0},
        {{{"threshold", 3}}, 0.0},                     // above the ceiling: lowered to it
        {{{"ceiling", -1}, {"threshold", -7}}, 6.0},
        {{{"threshold", -40}}, 29.7},                  // raised to -30
        {{{"ceiling", -40}, {"threshold", -40}}, 6.0},  // ceiling raised to -24, threshold to -30
        {{{"ceiling", std::numeric_limits<double>::quiet_NaN()}, {"threshold", -10.3}}, 10.0},
    };
    for (const auto& c : cases) {
        auto insert = limiter(c.params);
        const std::size_t latency = insert->latency_frames();
        std::vector<float> quiet(2000, 0.001f);
        const Stereo out = run(*insert, {quiet, quiet});
        EXPECT_NEAR(lin_to_db(out.left[latency + 500] / 0.001), c.drive_db, 1e-5) << c.drive_db;
    }
}

TEST(Limiter, SettingsMadeBeforePrepareWaitForItAndLaterOnesApplyInPlace) {
    auto insert = orvella::build_insert("limiter", {});
    EXPECT_TRUE(insert->set_parameter("threshold", -6.3));
    EXPECT_TRUE(insert->set_parameter("ceiling", -0.3));
    EXPECT_TRUE(insert->set_parameter("release", 0.5));
    EXPECT_FALSE(insert->set_parameter("makeupGain", 1));
    EXPECT_FALSE(insert->set_parameter("Ceiling", 1));
    insert->prepare(kRate, 256);
    const std::size_t latency = insert->latency_frames();
    std::vector<float> quiet(1000, 0.01f);
    Stereo out = run(*insert, {quiet, quiet});
    EXPECT_NEAR(out.left.back(), 0.01 * db_to_lin(6.0), 1e-7);

    // The samples already in the delay keep the drive they went in with.
    EXPECT_TRUE(insert->set_parameter("threshold", 0));
    out = run(*insert, {quiet, quiet});
    EXPECT_NEAR(out.left[latency - 1], 0.01 * db_to_lin(6.0), 1e-7);
    EXPECT_NEAR(out.left[latency], 0.01 * db_to_lin(0.0), 1e-7);
}

// Without a right channel the limiter sees silence there: the mono output is the left channel
// of a stereo run whose right channel is silent.
TEST(Limiter, MonoLimitsTheLeftChannelAlone) {
    const std::vector<float> loud = orvella::test::programme_signal(12000, kRate, 3);
    auto stereo = limiter({{"threshold", -12}});
    const Stereo reference = run(*stereo, {loud, std::vector<float>(loud.size(), 0.0f)});

    auto mono = limiter({{"threshold", -12}});
    std::vector<std::vector<float>> one{loud};
    orvella::test::run_insert(*mono, one, 256);
    EXPECT_EQ(std::memcmp(one[0].data(), reference.left.data(), loud.size() * sizeof(float)), 0);
}

TEST(Limiter, KernelIsAFourPhaseInterpolatorWithUnitGain) {
    const auto kernel = orvella::dsp::true_peak_kernel();
    for (std::size_t p = 0; p < orvella::dsp::kTruePeakPhases; ++p) {
        double sum = 0.0;
        for (std::size_t k = 0; k < orvella::dsp::kTruePeakPhaseTaps; ++k)
            sum += kernel[p * orvella::dsp::kTruePeakPhaseTaps + k];
        EXPECT_NEAR(sum, 1.0, 0.01) << "phase " << p;
    }
    // Symmetric about its centre: phase p mirrors phase 3 - p.
    for (std::size_t p = 0; p < 4; ++p)
        for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(kernel[p * 12 + k], kernel[(3 - p) * 12 + (11 - k)]);
}

}  // namespace
