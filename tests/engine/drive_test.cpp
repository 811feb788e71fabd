// The oversampled shaper and the "distortion" and "saturation" inserts built on it: the
// oversampling filters against an eighth-order Butterworth low-pass worked out from its analog
// prototype, the curve families, small-signal gains and harmonics against the curves evaluated
// directly, the saturation's DC blocker, and the distortion's live keys.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "analog_prototypes.h"
#include "audio_path_probe.h"
#include "dsp/shaper4x.h"
#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::ParamMap;
using orvella::dsp::Shaper4x;

constexpr double kRate = 48000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kPoints = 8192;

double db(double gain) { return 20.0 * std::log10(gain); }

// |H|^2 of the eighth-order Butterworth low-pass with its cut-off at 0.45 of the base rate,
// designed by the bilinear transform at the fourfold rate: the response of the up- and the
// down-sampling filter together.
double butterworth_power(double frequency, double base_rate) {
    const double ratio = std::tan(std::numbers::pi * frequency / (4.0 * base_rate)) /
                         std::tan(std::numbers::pi * 0.45 * base_rate / (4.0 * base_rate));
    return 1.0 / (1.0 + std::pow(ratio, 16.0));
}

std::complex<double> section_response(const Shaper4x::Section& k, double frequency, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
    return (k.b0 + k.b1 * z1 + k.b2 * z1 * z1) / (1.0 + k.a1 * z1 + k.a2 * z1 * z1);
}

std::vector<float> curve(std::uint8_t mode, double drive, std::size_t count = kPoints) {
    std::vector<float> table(count);
    orvella::dsp::fill_distortion_curve(table.data(), count, mode, drive);
    return table;
}

// The straight line from -1 to +1: the shaper then is a linear resampler and nothing else.
Shaper4x linear_shaper(double rate) {
    Shaper4x shaper;
    shaper.table = curve(1, 0.0);
    shaper.prepare(rate);
    return shaper;
}

std::unique_ptr<orvella::Insert> build(const std::string& kind, const ParamMap& params = {}) {
    auto insert = orvella::build_insert(kind, params);
    EXPECT_NE(insert, nullptr) << kind;
    return insert;
}

// The complex amplitude of harmonics 1..count of the output for a sine of `frequency` (whole
// hertz) into channel 0, measured over one second after a quarter second of settling.
std::vector<std::complex<double>> harmonics(orvella::Insert& insert, double frequency, double amplitude,
                                            std::size_t count) {
    constexpr std::size_t kBlock = 512;
    const auto settle = static_cast<std::size_t>(kRate / 4);
    const auto window = static_cast<std::size_t>(kRate);
    const double step = 2.0 * std::numbers::pi * frequency / kRate;
    orvella::AudioBuffer buffer(1, kBlock);
    std::vector<std::complex<double>> sums(count);
    for (std::size_t done = 0; done < settle + window; done += kBlock) {
        const std::size_t n = std::min(kBlock, settle + window - done);
        buffer.set_frames(n);
        auto samples = buffer.channel_mut(0);
        for (std::size_t i = 0; i < n; ++i) samples[i] = float(amplitude * std::sin(step * double(done + i)));
        insert.process(buffer, 0, n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t t = done + i;
            if (t < settle) continue;
            for (std::size_t h = 0; h < count; ++h) sums[h] += double(samples[i]) * std::polar(1.0, -step * double(h + 1) * double(t));
        }
    }
    for (auto& s : sums) s *= 2.0 / double(window);
    return sums;
}

// The same harmonics of a memoryless curve driven by the sine, by direct evaluation.
std::vector<std::complex<double>> curve_harmonics(const std::function<double(double)>& f, double amplitude,
                                                  std::size_t count) {
    constexpr int kSteps = 1 << 16;
    std::vector<std::complex<double>> sums(count);
    for (int i = 0; i < kSteps; ++i) {
        const double theta = 2.0 * std::numbers::pi * i / kSteps;
        const double y = f(amplitude * std::sin(theta));
        for (std::size_t h = 0; h < count; ++h) sums[h] += y * std::polar(1.0, -theta * double(h + 1));
    }
    for (auto& s : sums) s *= 2.0 / kSteps;
    return sums;
}

// The value a constant input settles to, on one channel after two seconds.
float settled_output(orvella::Insert& insert, float input) {
    std::vector<std::vector<float>> signal{std::vector<float>(std::size_t(2 * kRate), input)};
    insert.prepare(kRate, 512);
    orvella::test::run_insert(insert, signal, 512);
    return signal[0].back();
}

// The oversampling filters are an eighth-order Butterworth low-pass at 0.45 of the base rate,
// run at four times the rate: flat through the audio band, and the images that zero stuffing
// puts around multiples of the base rate (and the harmonics the curve makes above the base
// Nyquist frequency) fall off at 48 dB per octave.
TEST(Shaper4x, FiltersAreTheEighthOrderButterworthAtTheFourfoldRate) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        Shaper4x shaper;
        shaper.prepare(rate);
        const auto filter_gain = [&](double f) {
            std::complex<double> h = 1.0;
            for (const auto& section : shaper.sections()) h *= section_response(section, f, 4.0 * rate);
            return std::abs(h);
        };
        for (double f = 50.0; f < 2.0 * rate; f += rate / 97.0) {
            EXPECT_NEAR(db(filter_gain(f)), db(std::sqrt(butterworth_power(f, rate))), 0.01)
                << "rate " << rate << ", " << f << " Hz";
        }
        // The figures that matter: -3 dB at the cut-off, and the images of a tone at a fifth of
        // the rate (0.8 and 1.2 times the rate) more than 40 dB down in each filter.
        EXPECT_NEAR(db(filter_gain(0.45 * rate)), -3.0103, 1e-3);
        EXPECT_LT(db(filter_gain(0.8 * rate)), -40.0);
        EXPECT_LT(db(filter_gain(1.2 * rate)), -40.0);
    }
}

// Through process(), a linear curve gives the two filters' response and nothing else: the gain
// of 4 in the zero stuffing restores the level, and the images that fold back on the way down
// are too far down to show.
TEST(Shaper4x, LinearCurvePassesTheAudioBandAtTheFiltersGain) {
    for (double rate : {44100.0, 48000.0}) {
        Shaper4x shaper = linear_shaper(rate);
        for (double f : {100.0, 1000.0, 5000.0, 10000.0, 15000.0}) {
            shaper.reset();
            const double gain = orvella::test::measured_gain(
                [&](std::span<float> block) {
                    for (float& x : block) x = shaper.process(0, x);
                },
                f, rate, 0.5);
            EXPECT_NEAR(db(gain), db(butterworth_power(f, rate)), 0.005) << rate << " Hz rate, " << f << " Hz";
            if (f <= 10000.0) {
                EXPECT_NEAR(db(gain), 0.0, 0.01) << "flat passband";
            }
        }
    }
}

TEST(Shaper4x, ChannelsAreIndependentAndNothingNonFiniteComesOut) {
    Shaper4x shaper = linear_shaper(kRate);
    Shaper4x reference = linear_shaper(kRate);
    const auto signal = orvella::test::programme_signal(4000, kRate, 3);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        // Channel 1 gets rubbish; channel 0 must not notice.
        const float rubbish = i % 3 == 0 ? float(kNaN) : (i % 3 == 1 ? float(kInf) : 1e30f);
        EXPECT_TRUE(std::isfinite(shaper.process(1, rubbish)));
        ASSERT_EQ(shaper.process(0, signal[i]), reference.process(0, signal[i])) << i;
    }
    // After the rubbish, channel 1 works like a fresh one.
    shaper.process(1, 0.0f);
    Shaper4x fresh = linear_shaper(kRate);
    for (int i = 0; i < 400; ++i) shaper.process(1, 0.0f);  // lets the input's last kick die away
    for (std::size_t i = 0; i < 2000; ++i) {
        EXPECT_NEAR(shaper.process(1, signal[i]), fresh.process(1, signal[i]), 1e-6) << i;
    }
    // A curve with holes gives silence there, not NaN.
    Shaper4x holes;
    holes.table.assign(kPoints, float(kNaN));
    holes.prepare(kRate);
    for (float x : signal) ASSERT_EQ(holes.process(0, x), 0.0f);
}

struct CurveCase {
    std::string label;
    std::uint8_t mode;
    double drive;
    double p;         // a position on the curve's own axis, -k..k
    double expected;  // its value after normalisation
};

// k = 29 drive + 1; entry i sits at p = (2i / 8191 - 1) k.
double k_of(double drive) { return drive * 29.0 + 1.0; }
float value_at(const std::vector<float>& table, double drive, double p) {
    const double i = (p / k_of(drive) + 1.0) * 0.5 * double(table.size() - 1);
    const auto lo = std::min(std::size_t(std::floor(i)), table.size() - 2);
    return table[lo] + (table[lo + 1] - table[lo]) * float(i - double(lo));
}

TEST(DistortionCurve, FamiliesAtTheirCharacteristicPoints) {
    const double k3 = 2.0 / 29.0;  // k = 3
    const std::vector<CurveCase> cases = {
        {"tanh", 0, 0.2, 1.0, std::tanh(1.0) / std::tanh(6.8)},
        {"tanh, odd", 0, 0.2, -1.0, -std::tanh(1.0) / std::tanh(6.8)},
        {"hard clip at drive 0 is the identity", 1, 0.0, 0.37, 0.37},
        {"hard clip, flat top", 1, 0.5, 3.0, 1.0},
        {"asymmetric, positive end", 2, 0.3, k_of(0.3), 1.0},
        {"asymmetric, negative end", 2, 0.3, -k_of(0.3), -std::tanh(0.7 * k_of(0.3)) / std::tanh(1.6 * k_of(0.3))},
        {"fold 1.5 to 0.5", 3, k3, 1.5, 0.5},
        {"fold 2.5 to -0.5", 3, k3, 2.5, -0.5},
        {"fold -2.5 to 0.5", 3, k3, -2.5, 0.5},
        {"unknown family is tanh", 9, 0.0, 0.5, std::tanh(0.5) / std::tanh(1.0)},
    };
    for (const CurveCase& c : cases) {
        const auto table = curve(c.mode, c.drive);
        EXPECT_NEAR(value_at(table, c.drive, c.p), c.expected, 2e-3) << c.label;
    }
    // Hard clip at full drive: only the entries with |2i/8191 - 1| < 1/30 are inside the clip.
    const auto clipped = curve(1, 1.0);
    std::size_t inside = 0;
    for (float v : clipped) inside += std::fabs(v) < 1.0f;
    EXPECT_NEAR(double(inside), 8191.0 / 30.0, 1.5);
    // The identity line is exact at the ends.
    const auto line = curve(1, 0.0);
    EXPECT_EQ(line.front(), -1.0f);
    EXPECT_EQ(line.back(), 1.0f);
}

// A non-finite drive used to leave the fold looping for ever: such positions now sit in the
// middle of the curve, so the fill ends with a silent curve.
TEST(DistortionCurve, FoldOfNonFiniteDriveEndsWithASilentCurve) {
    for (double drive : {kNaN, kInf, -kInf}) {
        auto done = std::async(std::launch::async, [drive] { return curve(3, drive); });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << drive;
        for (float v : done.get()) ASSERT_EQ(v, 0.0f) << drive;
    }
}

// Small-signal gain of the defaults: the curve's slope at 0 times the oversampling filters,
// the tone low-pass (distortion) or the DC blocker (lopsided saturation), and the output gain.
TEST(DriveKinds, SmallSignalGainAtTheDefaults) {
    using orvella::test::Prototype;
    const double k = k_of(0.2);
    const double distortion_slope = 0.7 * k / std::tanh(k);           // about 4.76
    const double saturation_slope = 2.0 / std::tanh(2.0);             // about 2.07
    const double lopsided_slope = 2.0 * (1.0 - std::pow(std::tanh(0.24), 2.0)) / std::tanh(2.0);
    const double tone_hz = 1000.0 * std::sqrt(20.0);
    const orvella::test::Section tone{Prototype::LowPass, tone_hz, std::pow(10.0, 0.707 / 20.0), 0};
    const orvella::test::Section blocker{Prototype::HighPass, 10.0, std::pow(10.0, 0.7071 / 20.0), 0};
    struct Case {
        std::string kind;
        ParamMap params;
        std::function<double(double)> expected;
    };
    const std::vector<Case> cases = {
        {"distortion", {},
         [&](double f) {
             return distortion_slope * std::abs(orvella::test::prototype_response(tone, f, kRate)) *
                    butterworth_power(f, kRate);
         }},
        {"saturation", {}, [&](double f) { return saturation_slope * butterworth_power(f, kRate); }},
        {"saturation", {{"mode", 1}},
         [&](double f) {
             return lopsided_slope * std::abs(orvella::test::prototype_response(blocker, f, kRate)) *
                    butterworth_power(f, kRate);
         }},
    };
    for (const Case& c : cases) {
        auto insert = build(c.kind, c.params);
        insert->prepare(kRate, 512);
        for (double f : {40.0, 1000.0, 4000.0, 12000.0}) {
            const double gain = orvella::test::measured_gain(*insert, f, kRate, 0.002);
            EXPECT_NEAR(db(gain), db(c.expected(f)), 0.02) << c.kind << " " << c.params.size() << " at " << f << " Hz";
        }
    }
    EXPECT_NEAR(distortion_slope, 4.76, 0.01);
    EXPECT_NEAR(saturation_slope, 2.0746, 1e-4);
}

// Family 2 is lopsided, so it makes even harmonics; the odd-symmetric families make none.
// The measured harmonics are the curve's own (evaluated directly) through the filters.
TEST(DriveKinds, LopsidedDistortionMakesEvenHarmonics) {
    using orvella::test::Prototype;
    constexpr double kFrequency = 1000.0, kAmplitude = 0.1;
    const double k = k_of(0.2);
    const auto lopsided = [k](double x) {
        const double p = x * k;
        return (p >= 0.0 ? std::tanh(1.6 * p) : std::tanh(0.7 * p)) / std::tanh(1.6 * k);
    };
    const orvella::test::Section tone{Prototype::LowPass, 20000.0, std::pow(10.0, 0.707 / 20.0), 0};
    const auto chain = [&](double f) {
        return std::abs(orvella::test::prototype_response(tone, f, kRate)) * butterworth_power(f, kRate);
    };

    auto insert = build("distortion", {{"mode", 2}, {"tone", 1}, {"output", 1}});
    insert->prepare(kRate, 512);
    const auto measured = harmonics(*insert, kFrequency, kAmplitude, 4);
    const auto expected = curve_harmonics(lopsided, kAmplitude, 4);
    for (std::size_t h = 0; h < 4; ++h) {
        const double f = kFrequency * double(h + 1);
        EXPECT_NEAR(db(std::abs(measured[h])), db(std::abs(expected[h]) * chain(f)), 0.1) << "harmonic " << h + 1;
    }
    EXPECT_GT(db(std::abs(measured[1]) / std::abs(measured[0])), -30.0) << "a strong second harmonic";

    for (double mode : {0.0, 1.0, 3.0}) {
        auto odd = build("distortion", {{"mode", mode}, {"drive", 60}, {"tone", 1}});
        odd->prepare(kRate, 512);
        const auto h = harmonics(*odd, kFrequency, 0.5, 4);
        EXPECT_LT(db(std::abs(h[1]) / std::abs(h[0])), -100.0) << "mode " << mode;
        EXPECT_LT(db(std::abs(h[3]) / std::abs(h[0])), -100.0) << "mode " << mode;
        EXPECT_GT(db(std::abs(h[2]) / std::abs(h[0])), -40.0) << "mode " << mode << " still distorts";
    }
}

// What a constant input settles to: silence lands halfway between the two middle entries,
// inputs beyond +-1 stop at the curve's ends, and only the lopsided saturation blocks DC.
TEST(DriveKinds, ConstantInputsSettleWhereTheCurvesAndFiltersPutThem) {
    const double k = k_of(0.2);
    const double middle_of_lopsided =
        0.5 * (std::tanh(1.6 * k / 8191.0) + std::tanh(-0.7 * k / 8191.0)) / std::tanh(1.6 * k);
    const double saturated_quarter = std::tanh(0.5) / std::tanh(2.0);
    struct Case {
        std::string label, kind;
        ParamMap params;
        float input;
        double expected;
    };
    const std::vector<Case> cases = {
        {"silence, tanh", "distortion", {}, 0.0f, 0.0},
        {"silence, fold", "distortion", {{"mode", 3}}, 0.0f, 0.0},
        {"silence, lopsided: a small positive constant", "distortion", {{"mode", 2}}, 0.0f, 0.7 * middle_of_lopsided},
        {"far above the curve", "distortion", {}, 10.0f, 0.7},
        {"far below the curve", "distortion", {}, -10.0f, -0.7},
        {"far below the lopsided curve", "distortion", {{"mode", 2}, {"output", 1}}, -10.0f,
         -std::tanh(0.7 * k) / std::tanh(1.6 * k)},
        {"symmetric saturation passes DC", "saturation", {}, 0.25f, saturated_quarter},
        {"half wet", "saturation", {{"mix", 0.5}}, 0.25f, 0.5 * 0.25 + 0.5 * saturated_quarter},
        {"lopsided saturation blocks DC", "saturation", {{"mode", 1}}, 0.25f, 0.0},
        {"lopsided saturation blocks its own offset", "saturation", {{"mode", 1}, {"drive", 20}}, 0.0f, 0.0},
    };
    for (const Case& c : cases) {
        auto insert = build(c.kind, c.params);
        EXPECT_NEAR(settled_output(*insert, c.input), c.expected, 1e-5) << c.label;
    }
    EXPECT_GT(0.7 * middle_of_lopsided, 1e-4);
}

std::vector<std::vector<float>> programme_through(orvella::Insert& insert, double gain = 1.0) {
    std::vector<std::vector<float>> signal{orvella::test::programme_signal(9000, kRate, 1),
                                           orvella::test::programme_signal(9000, kRate, 2)};
    for (auto& channel : signal)
        for (float& x : channel) x = float(x * gain);
    orvella::test::run_insert(insert, signal, 256);
    return signal;
}

bool same_bits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() || std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0)
            return false;
    return true;
}

// A key set on a running distortion gives what an insert built with it gives: "drive" and
// "mode" rebuild the curve, a non-finite value means the default, ranges clamp, and "mode"
// rounds half away from zero.
TEST(DriveKinds, DistortionKeysActLikeConstructionValues) {
    struct Case {
        std::string key;
        double value;
        ParamMap built_with;
    };
    const std::vector<Case> cases = {
        {"drive", 70, {{"drive", 70}}},
        {"drive", 250, {{"drive", 100}}},
        {"drive", kNaN, {}},
        {"mode", 3, {{"mode", 3}}},
        {"mode", 1.5, {{"mode", 2}}},
        {"mode", 2.4, {{"mode", 2}}},
        {"tone", 0.1, {{"tone", 0.1}}},
        {"output", 1.6, {{"output", 1.6}}},
        {"output", -kInf, {}},
    };
    for (const Case& c : cases) {
        auto built = build("distortion", c.built_with);
        built->prepare(kRate, 256);
        auto changed = build("distortion", {{"drive", 35}, {"mode", 1}, {"tone", 0.8}, {"output", 0.3}});
        for (const auto& [key, value] : ParamMap{{"drive", 20}, {"mode", 0}, {"tone", 0.5}, {"output", 0.7}})
            changed->set_parameter(key, value);
        changed->prepare(kRate, 256);
        EXPECT_TRUE(changed->set_parameter(c.key, c.value));
        EXPECT_TRUE(same_bits(programme_through(*changed, 0.8), programme_through(*built, 0.8)))
            << c.key << " = " << c.value;
    }
    // Construction rounds "mode" the same way.
    auto half = build("distortion", {{"mode", 1.5}});
    auto two = build("distortion", {{"mode", 2}});
    half->prepare(kRate, 256);
    two->prepare(kRate, 256);
    EXPECT_TRUE(same_bits(programme_through(*half), programme_through(*two)));

    // The front end passes key changes on the render thread: a refill must not allocate.
    auto distortion = build("distortion");
    {
        orvella::test::AudioPathProbe probe;
        for (double mode : {1.0, 2.0, 3.0, 0.0}) {
            distortion->set_parameter("mode", mode);
            distortion->set_parameter("drive", 25.0 * mode);
        }
        EXPECT_EQ(probe.allocations(), 0u);
    }
    EXPECT_FALSE(distortion->set_parameter("Drive", 50));
    EXPECT_FALSE(distortion->set_parameter("mix", 0.5));
    auto saturation = build("saturation");
    for (const char* key : {"drive", "mode", "mix"}) EXPECT_FALSE(saturation->set_parameter(key, 1)) << key;
}

TEST(DriveKinds, UnpreparedInsertsLeaveTheAudioAlone) {
    for (const char* kind : {"distortion", "saturation"}) {
        auto insert = build(kind, {{"mix", 0.3}});
        std::vector<std::vector<float>> signal{orvella::test::programme_signal(1000, kRate, 1),
                                               orvella::test::programme_signal(1000, kRate, 2)};
        const auto before = signal;
        orvella::test::run_insert(*insert, signal, 256);
        EXPECT_TRUE(same_bits(signal, before)) << kind;
        EXPECT_EQ(insert->latency_frames(), 0u);
        EXPECT_FALSE(insert->takes_key_input());
        EXPECT_EQ(insert->name(), kind);
    }
}

}  // namespace
