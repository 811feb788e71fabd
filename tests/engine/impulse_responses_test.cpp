// The synthesised impulse responses: lengths, seeds, envelopes, fades and normalisation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "effects/impulse_responses.h"

namespace {

using orvella::effects::builtin_impulse;
using orvella::effects::cabinet_impulse;
using orvella::effects::gated_plate_impulse;

// Largest absolute sample, or 0 for an empty vector.
float peak(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::abs(v));
    return p;
}

// Index of the first non-zero sample; equals size() when every sample is zero.
std::size_t first_nonzero(const std::vector<float>& x) {
    std::size_t i = 0;
    while (i < x.size() && x[i] == 0.0f) ++i;
    return i;
}

// The published mulberry32 generator, seeded as the responses seed it.
struct Reference {
    std::uint32_t s;
    // The seed is truncated through a 64-bit integer and then wrapped to 32 bits, and seeds 0 and
    // 1 both start the state at 1.
    explicit Reference(double seed) : s(static_cast<std::uint32_t>(static_cast<std::int64_t>(seed))) {
        if (s <= 1) s = 1;
    }
    double next() {
        s += 0x6D2B79F5u;
        std::uint32_t t = (s ^ (s >> 15)) * (s | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        // Dividing the 32-bit output by 2^32 gives a value in [0, 1).
        return double(t ^ (t >> 14)) / 4294967296.0;
    }
};

struct RoomRow {
    double length, first_reflection, spread;
};

// Rows in room-index order: length, earliest reflection and its spread, all in seconds; the last
// room has no reflections.
const RoomRow kRooms[] = {{0.45, 0.001, 0.008}, {1.0, 0.003, 0.02}, {1.8, 0.006, 0.035},
                          {3.2, 0.02, 0.06},    {6.5, 0.04, 0.1},   {2.6, 0, 0}};

// Length from the table, peak exactly 1, the fade ending on 0, nothing before the earliest
// reflection can land, and a different seed for the second channel.
TEST(BuiltinImpulse, EveryRoomHasItsLengthPeakFadeAndSilentStart) {
    for (double rate : {44100.0, 48000.0}) {
        for (std::size_t room = 0; room < 6; ++room) {
            const RoomRow& row = kRooms[room];
            const std::vector<float> left = builtin_impulse(room, 0, rate);
            const std::vector<float> right = builtin_impulse(room, 1, rate);
            EXPECT_EQ(left.size(), static_cast<std::size_t>(std::floor(row.length * rate))) << room << " " << rate;
            EXPECT_EQ(peak(left), 1.0f) << room;
            EXPECT_EQ(peak(right), 1.0f) << room;
            EXPECT_EQ(left.back(), 0.0f) << room;
            EXPECT_NE(left, right) << room;
            // For example, room 3 at 44.1 kHz must stay silent for at least floor(0.02 * 44100) =
            // 882 samples.
            EXPECT_GE(first_nonzero(left), static_cast<std::size_t>(std::floor(rate * row.first_reflection))) << room;
            // The tail's envelope starts at 0, so a room without reflections begins one sample in.
            EXPECT_LE(first_nonzero(left), static_cast<std::size_t>(std::floor(rate * (row.first_reflection + row.spread))) + 1)
                << room;
        }
    }
    EXPECT_EQ(builtin_impulse(4, 0, 48000).size(), 312000u);
    // A room index past the table builds the same response as the last row.
    EXPECT_EQ(builtin_impulse(9, 1, 48000), builtin_impulse(5, 1, 48000));
}

TEST(BuiltinImpulse, UnusableRatesBuildTheResponseFor44100) {
    const std::vector<float> expected = builtin_impulse(0, 0, 44100);
    // 2000 Hz counts as unusable here, along with zero, negative and non-finite rates.
    for (double rate : {2000.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(builtin_impulse(0, 0, rate), expected) << rate;
    }
}

// The raised-cosine fade: over its last 30 ms the response's envelope closes towards 0.
TEST(BuiltinImpulse, FadeClosesOverTheLastThirtyMilliseconds) {
    const std::vector<float> r = builtin_impulse(5, 0, 48000);
    // 30 ms at 48 kHz is 0.03 * 48000 = 1440 samples.
    const std::size_t fade = 1440;
    auto rms = [&](std::size_t from, std::size_t to) {
        double e = 0.0;
        for (std::size_t i = from; i < to; ++i) e += double(r[i]) * double(r[i]);
        return std::sqrt(e / double(to - from));
    };
    const std::size_t end = r.size();
    // The RMS of the 30 ms before the fade is the reference: the fade's first 160 samples stay
    // within 30% of it, and the last 160 fall under 2%.
    const double before = rms(end - 2 * fade, end - fade);
    EXPECT_NEAR(rms(end - fade, end - fade + 160) / before, 1.0, 0.3);
    EXPECT_LT(rms(end - 160, end) / before, 0.02);
}

// Cabinet and plate against the published generator and their own formulas, sample for sample.
TEST(GeneratedImpulses, CabinetAndPlateFollowTheirSeedsAndFormulas) {
    for (unsigned channel : {0u, 1u}) {
        for (double presence : {0.0, 0.5, 1.0}) {
            const double rate = 48000;
            const std::size_t n = 1920;
            // For example, presence 0, 0.5 and 1 give 0.05, 0.3 and 0.55, so the 0.9 bound is
            // never reached for these presences.
            const double g = std::clamp(presence * 0.5 + 0.05, 0.05, 0.9);
            // For example, channel 1 at presence 0.5 seeds with 7919 + floor(5004.0) + 48000 =
            // 60923.
            Reference random(std::floor(channel * 7919.0 + (std::floor(10007.0 * presence + 0.5) + rate)));
            std::vector<float> expected(n);
            double s = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                // A one-pole low-pass of white noise in [-1, 1) under a cubic decay over the whole
                // length.
                s = ((2.0 * random.next() - 1.0) * std::pow(1.0 - double(i) / double(n), 3.0) - s) * g + s;
                expected[i] = float(s);
            }
            const float p = peak(expected);
            // After dividing by the peak, the largest magnitude is 1.
            for (float& x : expected) x = float(double(x) / double(p));
            EXPECT_EQ(cabinet_impulse(channel, presence, rate), expected) << channel << " " << presence;
        }

        // Defaults at 48 kHz: the 0.18 s hold, not the 1.6 s envelope, sets the length, and the
        // last 143 samples fall linearly to 1/144 of their value.
        const double rate = 48000, size = 1.6, decay = 1.2;
        const std::vector<float> plate = gated_plate_impulse(channel, size, decay, 0.18, rate);
        ASSERT_EQ(plate.size(), 8640u);
        Reference random(std::floor(channel * 7919.0 +
                                    (std::floor(131.0 * decay + 0.5) + std::floor(997.0 * size + 0.5) + 62.0 + rate)));
        double s = 0.0;
        for (std::size_t i = 0; i < plate.size(); ++i) {
            // Each sample is fresh noise minus half of the previous output.
            s = (2.0 * random.next() - 1.0) - 0.5 * s;
            // 76800 is 1.6 s at 48 kHz; the envelope exponent is 1.25 * 1.2 = 1.5.
            float expected = float(std::pow(1.0 - double(i) / 76800.0, 1.25 * decay) * s);
            // Samples 8497 to 8639 are scaled by 143/144 down to 1/144.
            if (i > 8496) expected = float(double(expected) * (double(8640 - i) / 144.0));
            ASSERT_EQ(plate[i], expected) << channel << " " << i;
        }
    }
}

struct PlateLength {
    double size, hold, rate;
    std::size_t length;
};

TEST(GeneratedImpulses, PlateLengthIsTheShorterOfHoldAndSize) {
    // A 0.00001 s hold still gives one sample, and the 10 s size with a 6 s hold comes to 5 s at
    // 44.1 kHz.
    const PlateLength cases[] = {
        {1.6, 0.18, 48000, 8640}, {0.3, 1.0, 48000, 14400}, {10.0, 6.0, 44100, 220500},
        {1.0, 0.00001, 48000, 1},  {0.01, 1.0, 48000, 2400},  // size held to 0.05 s
    };
    for (const PlateLength& c : cases) {
        EXPECT_EQ(gated_plate_impulse(0, c.size, 1.2, c.hold, c.rate).size(), c.length) << c.size << " " << c.hold;
    }
    EXPECT_EQ(cabinet_impulse(0, 0.5, 44100).size(), 1764u);
    // Unlike the room responses, a NaN rate yields a single-sample cabinet.
    EXPECT_EQ(cabinet_impulse(0, 0.5, std::numeric_limits<double>::quiet_NaN()).size(), 1u);
}

}  // namespace
