// "reverb" and "convolution-reverb": the preset and type tables as prepare turns them into line
// lengths, taps, delays and gains; the first arrivals of an impulse; the dry/wet mix; decay time
// from the impulse response; sleeping through silence and waking without losing input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/circular_read.h"
#include "effects/reverb.h"
#include "orvella/factory.h"
#include "sine_measure.h"
#include "test_signal.h"

namespace {

using orvella::ParamMap;
using orvella::effects::kConvolutionReverbPreset;
using orvella::effects::kReverbPreset;
using orvella::effects::ReverbInsert;

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = ReverbInsert::kBlock;

struct Stereo {
    std::vector<float> left, right;
};

Stereo silence(std::size_t frames) { return {std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)}; }

Stereo run(orvella::Insert& insert, Stereo s, std::size_t block = 512) {
    std::vector<std::vector<float>> channels{std::move(s.left), std::move(s.right)};
    orvella::test::run_insert(insert, channels, block);
    return {std::move(channels[0]), std::move(channels[1])};
}

std::unique_ptr<ReverbInsert> prepared(ParamMap params, const orvella::effects::ReverbPreset& preset = kReverbPreset,
                                       std::string name = "reverb") {
    auto insert = std::make_unique<ReverbInsert>(std::move(name), params, preset);
    insert->prepare(kRate, 512);
    return insert;
}

std::size_t first_nonzero(const std::vector<float>& v) {
    return std::find_if(v.begin(), v.end(), [](float x) { return x != 0.0f; }) - v.begin();
}

double peak(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double p = 0.0;
    for (std::size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, double(std::fabs(v[i])));
    return p;
}

TEST(Reverb, PrepareTurnsThePresetsIntoTheDesign) {
    const struct {
        const char* name;
        const orvella::effects::ReverbPreset* preset;
        double shortest_delay, longest_delay, first_gain, last_gain, diffusion_gain, output_gain;
    } cases[] = {
        {"reverb", &kReverbPreset, 661.4, 1926.4, 0.954, 0.871, 0.374, 0.813},
        {"convolution-reverb", &kConvolutionReverbPreset, 2251.8, 6558.7, 0.0, 0.0, 0.627, 1.037},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = prepared({}, *c.preset, c.name);
        EXPECT_EQ(r->line_length(), 8658u);
        EXPECT_EQ(r->lines(), 8u);
        EXPECT_NEAR(r->target_delays()[0], c.shortest_delay, 0.05);
        EXPECT_NEAR(r->target_delays()[7], c.longest_delay, 0.05);
        if (c.first_gain > 0.0) {
            EXPECT_NEAR(r->target_gains()[0], c.first_gain, 0.0005);
            EXPECT_NEAR(r->target_gains()[7], c.last_gain, 0.0005);
        }
        EXPECT_NEAR(r->diffusion_gain(), c.diffusion_gain, 1e-12);
        EXPECT_NEAR(r->output_gain_target(), c.output_gain, 0.0005);
        // Each line loses 60 dB in the decay time.
        for (std::size_t i = 0; i < 8; ++i) {
            const double seconds = r->target_delays()[i] / kRate;
            EXPECT_NEAR(20.0 * std::log10(r->target_gains()[i]) / seconds, -60.0 / c.preset->decay, 1e-4);
        }
    }

    auto r = prepared({});
    EXPECT_EQ(r->diffuser_lengths(false), (std::vector<std::size_t>{103, 78, 275, 201}));
    EXPECT_EQ(r->diffuser_lengths(true), (std::vector<std::size_t>{117, 88, 313, 229}));
    EXPECT_EQ(r->early_taps(), (std::array<std::size_t, 8>{155, 320, 472, 637, 832, 1051, 1300, 1573}));

    // The line-time constant sits one step above 0.180275, which decides the length at 40 kHz.
    ReverbInsert at40k("reverb", {}, kReverbPreset);
    at40k.prepare(40000.0, 512);
    EXPECT_EQ(at40k.line_length(), 7212u + 4u);
}

TEST(Reverb, ConstructionKeysAndLaterParameters) {
    const struct {
        ParamMap params;
        double size;
    } sizes[] = {
        {{{"roomSize", 3.0}}, 0.6},
        {{{"roomSize", 0.5}}, 0.5},
        {{{"roomSize", 3.0}, {"size", 0.25}}, 0.25},
        {{{"size", NAN}, {"roomSize", 0.3}}, 0.3},
        {{{"size", 9.0}}, 1.0},
        {{{"roomSize", 0.0}}, 0.05},
    };
    for (const auto& s : sizes) EXPECT_DOUBLE_EQ(ReverbInsert("reverb", s.params, kReverbPreset).size(), s.size);

    const std::pair<double, std::size_t> types[] = {{3.0, 3}, {2.5, 3}, {2.49, 2}, {-4.0, 0}, {NAN, 0}, {9.0, 3}};
    for (auto [value, type] : types) EXPECT_EQ(ReverbInsert("reverb", {{"type", value}}, kReverbPreset).type(), type);
    EXPECT_EQ(ReverbInsert("convolution-reverb", {}, kConvolutionReverbPreset).type(), 1u);
    // Type 3: four lines, so the late output is scaled by 2 / 4.
    EXPECT_EQ(ReverbInsert("reverb", {{"type", 3.0}}, kReverbPreset).lines(), 4u);

    ReverbInsert r("reverb", {{"wet", 7.0}, {"dry", -1.0}}, kReverbPreset);
    EXPECT_EQ(r.wet(), 4.0f);
    EXPECT_EQ(r.dry(), 0.0f);
    EXPECT_TRUE(r.set_parameter("wet", 5.0));
    EXPECT_EQ(r.wet(), 4.0f);
    EXPECT_TRUE(r.set_parameter("wet", INFINITY));
    EXPECT_EQ(r.wet(), 0.3f);
    EXPECT_TRUE(r.set_parameter("dry", NAN));
    EXPECT_EQ(r.dry(), 0.7f);
    for (const char* key : {"decay", "size", "type", "mix", "Wet"}) EXPECT_FALSE(r.set_parameter(key, 0.5)) << key;

    ReverbInsert shimmer("shimmer-reverb", {}, kReverbPreset);
    EXPECT_FALSE(shimmer.set_parameter("wet", 0.5));
    EXPECT_FALSE(shimmer.set_parameter("dry", 0.5));
    EXPECT_EQ(shimmer.name(), "shimmer-reverb");

    for (const char* kind : {"reverb", "convolution-reverb"}) {
        auto insert = orvella::build_insert(kind, {});
        ASSERT_NE(insert, nullptr);
        EXPECT_EQ(insert->name(), kind);
        EXPECT_EQ(insert->latency_frames(), 0u);
        EXPECT_FALSE(insert->takes_key_input());
    }
}

// An impulse on both inputs. With the late network silent (early reflections only) the first
// left arrival is the first odd tap after the predelay; with early reflections off, the first
// arrival is the shortest line's read of the diffused impulse.
TEST(Reverb, FirstArrivalsOfAnImpulse) {
    const double tone = 1.0 - std::exp(-2.0 * std::numbers::pi * 12000.0 / kRate);
    const std::size_t predelay = 960;  // 0.02 s
    {
        auto r = prepared({{"wet", 1.0}, {"dry", 0.0}});
        Stereo s = silence(4000);
        s.left[0] = s.right[0] = 1.0f;
        s = run(*r, s);
        const std::size_t first_left = predelay + r->early_taps()[0];
        EXPECT_EQ(first_nonzero(s.left), first_left);
        EXPECT_EQ(s.left[first_left], static_cast<float>(tone * (0.3 * (0.4 * 0.84))));
        const std::size_t first_right = predelay + r->early_taps()[1];
        EXPECT_EQ(first_nonzero(s.right), first_right);
        EXPECT_NEAR(s.right[first_right], tone * (0.3 * (0.4 * -0.72)), 1e-7);
    }
    {
        auto r = prepared({{"wet", 1.0}, {"dry", 0.0}, {"early", 0.0}, {"modDepth", 0.0}});
        Stereo s = silence(4000);
        s.left[0] = 1.0f;
        s = run(*r, s);
        // The impulse leaves the four left diffusers as g^4 and is written at frame 960; the
        // shortest line (even, so fed from the left) reads it back first, interpolated.
        const double g = r->diffusion_gain();
        double diffused = 1.0;
        for (int stage = 0; stage < 4; ++stage) diffused = -g * diffused;
        const double d = r->target_delays()[0];
        const std::size_t arrival = predelay + static_cast<std::size_t>(std::floor(d - 1.0)) + 1;
        const double read = (double(arrival) - d - double(predelay - 1)) * double(static_cast<float>(diffused));
        const double damped = read * r->damping_coefficient();
        const double mixed = r->target_gains()[0] * (damped - damped * r->lowcut_coefficient()) / std::sqrt(8.0);
        const double late = 4.0 * mixed * (2.0 / 8.0) * r->output_gain_target() * 1.13;
        EXPECT_EQ(first_nonzero(s.left), arrival);
        EXPECT_EQ(first_nonzero(s.right), arrival) << "the Hadamard mix spreads one line over both sides";
        EXPECT_NEAR(s.left[arrival], tone * late, 1e-6 * std::fabs(tone * late));
    }
}

TEST(Reverb, WetAndDryMixAroundOneNetwork) {
    const Stereo input{orvella::test::programme_signal(20000, kRate, 3), orvella::test::programme_signal(20000, kRate, 4)};

    auto dry_only = prepared({{"wet", 0.0}, {"dry", 1.0}});
    const Stereo through = run(*dry_only, input);
    EXPECT_EQ(through.left, input.left);
    EXPECT_EQ(through.right, input.right);

    auto wet_only = prepared({{"wet", 1.0}, {"dry", 0.0}});
    const Stereo network = run(*wet_only, input);
    auto mixed = prepared({});
    const Stereo both = run(*mixed, input, 333);
    for (std::size_t i = 0; i < input.left.size(); ++i) {
        ASSERT_EQ(both.left[i], network.left[i] * 0.3f + input.left[i] * 0.7f) << i;
        ASSERT_EQ(both.right[i], network.right[i] * 0.3f + input.right[i] * 0.7f) << i;
    }

    // Changing the mix halfway leaves the network alone.
    auto switched = prepared({});
    Stereo first{{input.left.begin(), input.left.begin() + 10000}, {input.right.begin(), input.right.begin() + 10000}};
    Stereo second{{input.left.begin() + 10000, input.left.end()}, {input.right.begin() + 10000, input.right.end()}};
    first = run(*switched, first);
    ASSERT_TRUE(switched->set_parameter("wet", 1.0));
    ASSERT_TRUE(switched->set_parameter("dry", 0.0));
    second = run(*switched, second);
    EXPECT_TRUE(std::equal(second.left.begin(), second.left.end(), network.left.begin() + 10000));

    // One channel: the two wet sides averaged, plus the dry input.
    auto mono = prepared({});
    std::vector<std::vector<float>> one{input.left};
    orvella::test::run_insert(*mono, one, 256);
    auto dual = prepared({{"wet", 1.0}, {"dry", 0.0}});
    const Stereo dual_wet = run(*dual, {input.left, input.left});
    for (std::size_t i = 0; i < input.left.size(); ++i)
        ASSERT_EQ(one[0][i], (dual_wet.left[i] + dual_wet.right[i]) * 0.5f * 0.3f + input.left[i] * 0.7f) << i;
}

TEST(Reverb, NonFiniteInputEntersTheNetworkAsZero) {
    Stereo clean{orvella::test::programme_signal(12000, kRate, 5), orvella::test::programme_signal(12000, kRate, 6)};
    Stereo dirty = clean;
    const std::size_t bad[] = {100, 2000, 5000};
    for (std::size_t i : bad) {
        clean.left[i] = clean.right[i] = 0.0f;
        dirty.left[i] = NAN;
        dirty.right[i] = i == 2000 ? INFINITY : -INFINITY;
    }
    auto a = prepared({{"wet", 1.0}, {"dry", 0.0}});
    auto b = prepared({{"wet", 1.0}, {"dry", 0.0}});
    const Stereo from_clean = run(*a, clean);
    const Stereo from_dirty = run(*b, dirty);
    for (std::size_t i = 0; i < clean.left.size(); ++i) {
        if (std::find(std::begin(bad), std::end(bad), i) != std::end(bad)) continue;  // the dry path's own sample
        ASSERT_EQ(from_dirty.left[i], from_clean.left[i]) << i;
        ASSERT_EQ(from_dirty.right[i], from_clean.right[i]) << i;
    }
}

// Reverberation time from the impulse response by backward integration (T30, doubled). Decay
// sets each line's gain for 60 dB in that time, but the damping and the low cut inside the loop
// take more at every pass: the time expected at a frequency adds their loss per pass, spread
// over the mean line delay. Broadband the response is shorter than the nominal decay.
double reverberation_time(const std::vector<float>& h) {
    std::vector<double> energy(h.size() + 1, 0.0);
    for (std::size_t i = h.size(); i-- > 0;) energy[i] = energy[i + 1] + double(h[i]) * h[i];
    double t5 = -1.0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const double db = 10.0 * std::log10(energy[i] / energy[0]);
        if (t5 < 0.0 && db <= -5.0) t5 = double(i) / kRate;
        if (db <= -35.0) return 2.0 * (double(i) / kRate - t5);
    }
    return NAN;
}

double expected_time(const ReverbInsert& r, double decay, double frequency) {
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * frequency / kRate);
    auto one_pole = [&](double k) { return k / (1.0 - (1.0 - k) * z); };
    const double pass = std::abs(one_pole(r.damping_coefficient()) * (1.0 - one_pole(r.lowcut_coefficient())));
    double total_delay = 0.0;
    for (std::size_t i = 0; i < r.lines(); ++i) total_delay += r.target_delays()[i];
    const double extra_db_per_second = -20.0 * std::log10(pass) * kRate * double(r.lines()) / total_delay;
    return 60.0 / (60.0 / decay + extra_db_per_second);
}

TEST(Reverb, DecayTimeOfTheImpulseResponse) {
    const struct {
        const char* name;
        const orvella::effects::ReverbPreset* preset;
    } cases[] = {{"reverb", &kReverbPreset}, {"convolution-reverb", &kConvolutionReverbPreset}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = prepared({{"wet", 1.0}, {"dry", 0.0}}, *c.preset, c.name);
        Stereo s = silence(static_cast<std::size_t>(kRate * 4.0 * c.preset->decay));
        s.left[0] = s.right[0] = 1.0f;
        s = run(*r, s);
        const double broadband = reverberation_time(s.left);
        std::printf("%s: nominal decay %.2f s, measured %.3f s broadband;", c.name, c.preset->decay, broadband);
        EXPECT_LT(broadband, c.preset->decay);
        EXPECT_GT(broadband, 0.5 * c.preset->decay);
        for (double frequency : {250.0, 500.0, 1000.0}) {
            const auto band = orvella::dsp::Coefficients::design(orvella::dsp::FilterType::BandPass, frequency, 1.4, 0.0, kRate);
            orvella::dsp::BiquadState first, second;
            std::vector<float> filtered(s.left.size());
            for (std::size_t i = 0; i < s.left.size(); ++i)
                filtered[i] = float(second.tick(band, first.tick(band, s.left[i])));
            const double measured = reverberation_time(filtered);
            const double expected = expected_time(*r, c.preset->decay, frequency);
            std::printf(" %.0f Hz %.3f s (loop losses give %.3f s);", frequency, measured, expected);
            EXPECT_NEAR(measured, expected, 0.12 * expected) << frequency << " Hz";
        }
        std::printf("\n");
    }
}

// Right after prepare the reverb counts 300 silent blocks (0.8 s at 48 kHz) before it sleeps.
// Input below 1e-7 is silence to the counter but still reaches the network while it is awake.
TEST(Reverb, SleepsAfterThreeHundredQuietBlocks) {
    auto r = prepared({{"wet", 1.0}, {"dry", 0.0}});
    Stereo s = silence(320 * kBlock);
    for (std::size_t i = 0; i < s.left.size(); ++i) s.left[i] = s.right[i] = (i % 7 < 3 ? 2e-8f : -2e-8f);
    s = run(*r, s, 100);
    const std::size_t sleep_at = 300 * kBlock;
    EXPECT_GT(peak(s.left, sleep_at - kBlock, sleep_at), 0.0) << "awake up to the 300th block";
    EXPECT_EQ(peak(s.left, sleep_at, s.left.size()), 0.0);
    EXPECT_EQ(peak(s.right, sleep_at, s.right.size()), 0.0);
}

// After a burst the tail decays; the reverb sleeps as soon as its left output has stayed below
// 1e-6 through 301 blocks (the one before the count starts and the 300 counted), and from then
// on the output is exact zeros.
TEST(Reverb, BurstDecaysToExactZeros) {
    for (const char* kind : {"reverb", "convolution-reverb"}) {
        SCOPED_TRACE(kind);
        auto r = orvella::build_insert(kind, {{"wet", 1.0}, {"dry", 0.0}});
        r->prepare(kRate, 512);
        Stereo s = silence(static_cast<std::size_t>(kRate * 12.0));
        const Stereo noise{orvella::test::programme_signal(4800, kRate, 7), orvella::test::programme_signal(4800, kRate, 8)};
        std::copy(noise.left.begin(), noise.left.end(), s.left.begin());
        std::copy(noise.right.begin(), noise.right.end(), s.right.begin());
        s = run(*r, s);

        const std::size_t blocks = s.left.size() / kBlock;
        std::size_t asleep_from = blocks;
        while (asleep_from > 0 && peak(s.left, (asleep_from - 1) * kBlock, asleep_from * kBlock) == 0.0 &&
               peak(s.right, (asleep_from - 1) * kBlock, asleep_from * kBlock) == 0.0)
            --asleep_from;
        ASSERT_LT(asleep_from, blocks - 100) << "never fell silent";
        ASSERT_GT(asleep_from, 302u);
        std::printf("%s: exact zeros from %.2f s after a 0.1 s burst\n", kind, double(asleep_from * kBlock) / kRate);
        for (std::size_t b = asleep_from - 301; b < asleep_from; ++b)
            ASSERT_LT(peak(s.left, b * kBlock, (b + 1) * kBlock), 1e-6) << "block " << b;
        EXPECT_GE(peak(s.left, (asleep_from - 302) * kBlock, (asleep_from - 301) * kBlock), 1e-6)
            << "slept later than it could";
    }
}

// Waking replays the waking block's earlier frames, so the network hears every sample, even the
// ones below the wake threshold. Without modulation and predelay a network that slept from a
// silent start is in a fresh network's state, so the two must then agree bit for bit.
TEST(Reverb, WakesWithoutLosingInput) {
    const ParamMap params{{"wet", 1.0}, {"dry", 0.0}, {"modDepth", 0.0}, {"predelay", 0.0}};
    Stereo phrase = silence(40 * kBlock);
    const Stereo noise{orvella::test::programme_signal(phrase.left.size(), kRate, 9),
                       orvella::test::programme_signal(phrase.left.size(), kRate, 10)};
    const std::size_t wake = 37;
    for (std::size_t i = 0; i < phrase.left.size(); ++i) {
        const float quiet = (i % 2 ? 5e-8f : -5e-8f);
        phrase.left[i] = i < wake ? quiet : noise.left[i];
        phrase.right[i] = i < wake ? -quiet : noise.right[i];
    }

    auto fresh = prepared(params);
    const Stereo expected = run(*fresh, phrase, 64);

    auto sleeper = prepared(params);
    Stereo s = silence(320 * kBlock);
    s.left.insert(s.left.end(), phrase.left.begin(), phrase.left.end());
    s.right.insert(s.right.end(), phrase.right.begin(), phrase.right.end());
    s = run(*sleeper, s, 64);
    const std::size_t start = 320 * kBlock;
    EXPECT_EQ(peak(s.left, start, start + wake), 0.0) << "still asleep before the first loud sample";
    for (std::size_t i = wake; i < phrase.left.size(); ++i) {
        ASSERT_EQ(s.left[start + i], expected.left[i]) << i;
        ASSERT_EQ(s.right[start + i], expected.right[i]) << i;
    }
}

// Freeze: the input fades out of the network within a few 12 ms time constants and the tail
// circulates at unit gain, limited only by the DC blocker and the 5 Hz low cut.
TEST(Reverb, FreezeHoldsTheTail) {
    auto r = prepared({{"freeze", 1.0}, {"wet", 1.0}, {"dry", 0.0}, {"early", 0.0}});
    Stereo s = silence(static_cast<std::size_t>(kRate * 6.0));
    for (std::size_t i = 0; i < 2400; ++i) s.left[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / kRate));
    Stereo later = s;
    later.left[static_cast<std::size_t>(kRate * 2.0)] = 1.0f;  // arrives after the input has faded out

    auto rms = [](const std::vector<float>& v, double from, double to) {
        double sum = 0.0;
        const auto a = static_cast<std::size_t>(from * kRate), b = static_cast<std::size_t>(to * kRate);
        for (std::size_t i = a; i < b; ++i) sum += double(v[i]) * v[i];
        return std::sqrt(sum / double(b - a));
    };
    const Stereo held = run(*r, s);
    const double early_level = rms(held.left, 0.5, 1.5), late_level = rms(held.left, 4.5, 5.5);
    EXPECT_GT(early_level, 1e-3);
    EXPECT_NEAR(20.0 * std::log10(late_level / early_level), 0.0, 1.0);

    r->reset();
    const Stereo with_click = run(*r, later);
    double difference = 0.0;
    for (std::size_t i = 0; i < held.left.size(); ++i)
        difference = std::max(difference, double(std::fabs(with_click.left[i] - held.left[i])));
    EXPECT_LT(difference, 1e-12);
}

// A modulated read that reaches the write index would take the oldest sample of the line. A
// short line with deep, fast modulation gets there; with the read held one sample back, a
// response that dies 60 dB in 0.1 s has nothing 0.2 s later, whereas a read from the far end
// of the line (0.18 s) brings back the loud start of the tail.
TEST(Reverb, ModulationNeverReadsFromTheFarEndOfALine) {
    auto r = prepared({{"type", 3.0}, {"size", 0.05}, {"modDepth", 1.0}, {"modRate", 5.0}, {"decay", 0.1},
                       {"early", 0.0}, {"predelay", 0.0}, {"wet", 1.0}, {"dry", 0.0}});
    ASSERT_LT(r->target_delays()[0], 1.0 * kRate * 0.0022) << "the shortest line must be shorter than the depth";
    Stereo s = silence(static_cast<std::size_t>(kRate * 0.35));
    s.left[0] = s.right[0] = 1.0f;
    s = run(*r, s);
    const double loudest = peak(s.left, 0, s.left.size());
    const double tail = peak(s.left, static_cast<std::size_t>(0.2 * kRate), s.left.size());
    std::printf("0.2 s after the impulse: %.1f dB\n", 20.0 * std::log10(tail / loudest));
    EXPECT_LT(tail, loudest * 1e-3);
}

// Reading at a tiny negative position wraps to exactly the length: the read stays inside.
TEST(Reverb, CircularReadAtTheWrapStaysInside) {
    std::vector<float> storage{1.0f, 2.0f, 3.0f, 4.0f, NAN};  // the last sample lies past the line
    const std::span<const float> line(storage.data(), 4);
    const double pos = orvella::dsp::wrap_position(-1e-17, line.size());
    EXPECT_EQ(pos, 4.0);
    EXPECT_EQ(orvella::dsp::interpolate_circular(line, pos), 1.0);
    EXPECT_EQ(orvella::dsp::interpolate_circular(line, orvella::dsp::wrap_position(-0.5, 4)), 2.5);
    EXPECT_EQ(orvella::dsp::interpolate_circular(line, orvella::dsp::wrap_position(5.25, 4)), 2.25);
}

TEST(Reverb, ProcessBeforePrepareAndResetLeaveAudioAlone) {
    ReverbInsert r("reverb", {}, kReverbPreset);
    r.reset();
    const Stereo input{orvella::test::programme_signal(1000, kRate, 12), orvella::test::programme_signal(1000, kRate, 13)};
    const Stereo out = run(r, input);
    EXPECT_EQ(out.left, input.left);
    EXPECT_EQ(out.right, input.right);
}

}  // namespace
