/*
 * Builds impulse responses as float sample vectors: a room reverb picked from six presets, a short
 * cabinet-like burst and a gated plate. Each response seeds a mulberry32 generator from the
 * channel number and its own settings, so the same arguments always give the same samples while
 * each channel gets different noise. Room and cabinet responses are scaled to a peak of 1 at the
 * end; the gated plate is returned at its raw level.
 */
#include "effects/impulse_responses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace orvella::effects {

namespace {

// The mulberry32 generator: small, fast and fully specified, so a response is the same everywhere.
class Mulberry32 {
public:
    // The seed's low 32 bits after a saturating conversion to a signed 64-bit integer (NaN: 0);
    // 0 and 1 both start from 1.
    explicit Mulberry32(double seed) {
        std::int64_t whole = 0;
        if (std::isnan(seed)) {
            whole = 0;
        } else if (seed >= 9223372036854775807.0) {
            whole = std::numeric_limits<std::int64_t>::max();
        } else if (seed <= -9223372036854775808.0) {
            whole = std::numeric_limits<std::int64_t>::min();
        } else {
            whole = static_cast<std::int64_t>(seed);
        }
        state_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
        if (state_ <= 1) state_ = 1;
    }

    // A draw in 0 .. 1.
    double next() {
        state_ += 0x6D2B79F5u;
        std::uint32_t t = (state_ ^ (state_ >> 15)) * (state_ | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        // A 32-bit value divided by 2^32, so a draw can be 0 but never 1.
        return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
    }

private:
    std::uint32_t state_ = 1;
};

// floor(x) as a count: NaN and negatives give 0, values beyond the range saturate.
std::size_t floor_count(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551615.0) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(std::floor(x));
}

// s += x, rounded back to the sample's 32 bits.
void accumulate(float& sample, double x) { sample = static_cast<float>(static_cast<double>(sample) + x); }

void normalise_peak(std::vector<float>& samples) {
    float peak = 0.0f;
    for (float x : samples) {
        // NaN samples are left out of the peak; an all-zero or all-NaN vector comes back
        // unchanged.
        if (!std::isnan(x)) peak = std::max(peak, std::abs(x));
    }
    if (!(peak > 0.0f)) return;
    for (float& x : samples) x = static_cast<float>(static_cast<double>(x) / static_cast<double>(peak));
}

// Times are in seconds: length sets the response size, each decay is the time for its tail band to
// fall 60 dB, damping is the low/high split in Hz, and the reflections land within spread seconds
// after first_reflection.
struct Room {
    double length, low_decay, high_decay, damping, first_reflection;
    std::size_t reflections;
    double spread;
};

// The first five rooms grow in size; the sixth has no early reflections and its tail starts at
// time 0.
constexpr std::array<Room, 6> kRooms{{
    {0.45, 0.3, 0.18, 3000, 0.001, 10, 0.008},
    {1.0, 0.8, 0.45, 3500, 0.003, 14, 0.02},
    {1.8, 1.5, 0.9, 4000, 0.006, 16, 0.035},
    {3.2, 2.6, 1.5, 3000, 0.02, 18, 0.06},
    {6.5, 5.5, 2.8, 2500, 0.04, 20, 0.1},
    {2.6, 2.1, 1.9, 8000, 0, 0, 0},
}};

}  // namespace

std::vector<float> builtin_impulse(std::size_t room, unsigned channel, double sample_rate) {
    // Out-of-range room numbers take the last preset.
    const std::size_t index = std::min<std::size_t>(room, kRooms.size() - 1);
    const Room& r = kRooms[index];
    // Rates below 3000 Hz, and non-finite rates, fall back to 44100 Hz.
    const double m = (std::isfinite(sample_rate) && sample_rate >= 3000.0) ? sample_rate : 44100.0;

    const std::size_t n = floor_count(r.length * m);
    std::vector<float> out(std::max<std::size_t>(n, 1), 0.0f);
    const std::size_t size = out.size();
    // Room 1 on channel 0 seeds 7919 + 24301 = 32220; each further channel adds 104729.
    Mulberry32 random(std::floor(static_cast<double>(channel) * 104729.0 +
                                 (static_cast<double>(index) * 7919.0 + 24301.0)));

    // Early reflections: sparse alternating-sign taps that fall off with their time.
    if (index < 5) {
        const std::size_t count = std::max<std::size_t>(r.reflections, 1);
        for (std::size_t i = 0; i < count; ++i) {
            // For room 1, tau lies in 0.003 .. 0.023 s, samples 144 .. 1104 at 48000 Hz, and each
            // tap's amplitude of 0.5 .. 1 is divided by 8 tau + 1.
            const double tau = random.next() * r.spread + r.first_reflection;
            const double at = std::floor(m * tau);
            if (at >= 0.0 && at < static_cast<double>(size)) {
                double a = 0.5 + 0.5 * random.next();
                if (i % 2 == 1) a = -a;
                accumulate(out[static_cast<std::size_t>(at)], a / (8.0 * tau + 1.0));
            }
        }
    }

    // Tail: noise split by a one-pole low-pass into a low and a high band that decay at their own
    // rates, rising over the first 10 ms.
    const double damping = std::exp(-2.0 * std::numbers::pi * r.damping / m);
    // For room 1 the tail starts at 0.01 + 0.003 = 0.013 s, sample 624 at 48000 Hz.
    const double start = r.spread / 2.0 + r.first_reflection;
    const std::size_t first = floor_count(m * start);
    if (first < size) {
        // -6.9078 is ln(0.001), so each band is 60 dB down at its decay time, which is floored at
        // 50 ms.
        const double low_rate = -6.9078 / std::max(r.low_decay, 0.05);
        const double high_rate = -6.9078 / std::max(r.high_decay, 0.05);
        double low = 0.0;
        for (std::size_t i = first; i < n; ++i) {
            const double e = 2.0 * random.next() - 1.0;
            low = (e - low) * (1.0 - damping) + low;
            const double t = static_cast<double>(i) / m - start;
            const double envelope = t < 0.01 ? t / 0.01 * 0.35 : 0.35;
            // low is the low-passed noise and e - low is the rest; each is scaled by its own decay
            // and by the ramp up to 0.35.
            accumulate(out[i], (std::exp(low_rate * t) * low + std::exp(high_rate * t) * (e - low)) * envelope);
        }
    }

    // Raised-cosine fade over the last 30 ms, ending on an exact 0.
    const std::size_t fade = std::min(floor_count(0.03 * m), size);
    for (std::size_t k = 0; k < fade; ++k) {
        float& x = out[size - 1 - k];
        x = static_cast<float>(static_cast<double>(x) *
                               (0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(k) / static_cast<double>(fade))));
    }

    normalise_peak(out);
    return out;
}

std::vector<float> cabinet_impulse(unsigned channel, double presence, double sample_rate) {
    // 40 ms gives 1920 samples at 48000 Hz; a rate of 0 gives a single sample.
    const std::size_t n = std::max<std::size_t>(floor_count(0.04 * sample_rate), 1);
    // One-pole smoothing weight: presence 0 gives 0.05 and presence 1 gives 0.55, which lets more
    // high-frequency noise through.
    const double g = std::clamp(presence * 0.5 + 0.05, 0.05, 0.9);
    Mulberry32 random(std::floor(static_cast<double>(channel) * 7919.0 +
                                 (std::floor(10007.0 * presence + 0.5) + sample_rate)));
    std::vector<float> out(n);
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double u = random.next();
        // Noise under a cubic fade toward the end, smoothed by the weight g.
        s = ((2.0 * u - 1.0) * std::pow(1.0 - static_cast<double>(i) / static_cast<double>(n), 3.0) - s) * g + s;
        out[i] = static_cast<float>(s);
    }
    normalise_peak(out);
    return out;
}

std::vector<float> gated_plate_impulse(unsigned channel, double size, double decay, double hold, double sample_rate) {
    const double plate = std::clamp(size, 0.05, 5.0);
    const double shape = std::clamp(decay, 0.1, 10.0);
    // Size 2 and hold 0.5 at 48000 Hz give an envelope of 96000 and a gate of 24000, so the 24000
    // samples stop partway down the decay curve.
    const std::size_t envelope = std::max<std::size_t>(floor_count(sample_rate * plate), 1);
    const std::size_t gate = floor_count(hold * sample_rate);
    const std::size_t length = std::max<std::size_t>(std::min(gate, envelope), 1);
    Mulberry32 random(std::floor(static_cast<double>(channel) * 7919.0 +
                                 (std::floor(131.0 * shape + 0.5) + std::floor(997.0 * plate + 0.5) + 62.0 + sample_rate)));

    std::vector<float> out(length);
    const double exponent = 1.25 * shape;
    double s = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        // Feeding back -0.5 times the last value tilts the noise toward high frequencies.
        s = (2.0 * random.next() - 1.0) - 0.5 * s;
        out[i] = static_cast<float>(
            std::pow(1.0 - static_cast<double>(i) / static_cast<double>(envelope), exponent) * s);
    }

    // The gate closes over the last few milliseconds instead of cutting off with a click.
    const std::size_t edge = std::min(length / 4, floor_count(0.003 * sample_rate));
    if (edge > 0) {
        for (std::size_t j = length - edge + 1; j < length; ++j) {
            out[j] = static_cast<float>(static_cast<double>(out[j]) *
                                        (static_cast<double>(length - j) / static_cast<double>(edge)));
        }
    }
    return out;
}

}  // namespace orvella::effects
