#include "dsp/shaper4x.h"

#include <algorithm>
#include <cmath>

namespace orvella::dsp {

namespace {

constexpr double kPi = 3.141592653589793;

// Twice the pole-pair Q values of an eighth-order Butterworth low-pass, so that four
// second-order sections in a row have its maximally flat response.
constexpr std::array<double, Shaper4x::kSections> kButterworthDivisors{1.0196, 1.2026, 1.8, 5.1258};

constexpr int kOversampling = 4;

Shaper4x::Section low_pass_section(double w, double divisor) {
    const double cos_w = std::cos(w);
    const double alpha = std::sin(w) / divisor;
    const double a0 = 1.0 + alpha;
    if (a0 == 0.0 || !std::isfinite(a0)) return {1.0, 0.0, 0.0, 0.0, 0.0};
    const double b0 = 0.5 * (1.0 - cos_w) / a0;
    return {b0, (1.0 - cos_w) / a0, b0, -2.0 * cos_w / a0, (1.0 - alpha) / a0};
}

// A fold past the ends of -1..1 mirrors back inside; a non-finite position has no place on the
// curve and would never come back inside, so it counts as the middle.
double fold(double p) {
    if (!std::isfinite(p)) return 0.0;
    while (std::fabs(p) > 1.0) p = (p > 0.0 ? 1.0 : -1.0) * (2.0 - std::fabs(p));
    return p;
}

double curve_value(std::uint8_t mode, double p) {
    switch (mode) {
        case 1:
            return std::clamp(p, -1.0, 1.0);
        case 2:
            return p >= 0.0 ? std::tanh(1.6 * p) : std::tanh(0.7 * p);
        case 3:
            return fold(p);
        default:
            return std::tanh(p);
    }
}

}  // namespace

void Shaper4x::prepare(double sample_rate) {
    // The cut-off sits at 0.45 of the base rate whatever the rate: 0.225 of the fourfold rate's
    // Nyquist frequency.
    const double a = sample_rate * 0.45 / (kOversampling * sample_rate * 0.5);
    const double w = kPi * a;
    for (std::size_t s = 0; s < kSections; ++s) sections_[s] = low_pass_section(w, kButterworthDivisors[s]);
    states_.assign(kChannels, ChannelState{});
}

void Shaper4x::reset() {
    for (ChannelState& state : states_) state = ChannelState{};
}

float Shaper4x::run_chain(std::array<History, kSections>& chain, float in) const {
    for (std::size_t s = 0; s < kSections; ++s) {
        const Section& k = sections_[s];
        History& h = chain[s];
        const double x = in;
        const double y = k.b0 * x + k.b1 * h.x1 + k.b2 * h.x2 - k.a1 * h.y1 - k.a2 * h.y2;
        if (std::isfinite(y)) {
            h.x2 = h.x1;
            h.x1 = x;
            h.y2 = h.y1;
            h.y1 = y;
            const float out = static_cast<float>(y);
            in = std::isfinite(out) ? out : 0.0f;
        } else {
            h = History{};
            in = 0.0f;
        }
    }
    return in;
}

float Shaper4x::lookup(float position) const {
    if (table.empty()) return 0.0f;
    const std::size_t last = table.size() - 1;
    float value;
    if (!(position > 0.0f)) {
        value = table[0];
    } else if (position >= static_cast<float>(last)) {
        value = table[last];
    } else {
        const auto k = static_cast<std::size_t>(position);
        value = table[k] + (table[k + 1] - table[k]) * (position - static_cast<float>(k));
    }
    return std::isfinite(value) ? value : 0.0f;
}

float Shaper4x::process(std::size_t channel, float x) {
    if (channel >= states_.size()) return 0.0f;
    ChannelState& state = states_[channel];
    const float half = 0.5f * static_cast<float>(table.empty() ? 0 : table.size() - 1);
    float result = 0.0f;
    for (int i = 0; i < kOversampling; ++i) {
        // Zero stuffing with gain 4 keeps the level: an input in -1..1 sweeps the whole table.
        float u = i == 0 ? 4.0f * x : 0.0f;
        if (!std::isfinite(u)) u = 0.0f;
        const float up = run_chain(state.up, u);
        // A chain that blew up yields 0, which lands in the middle of the table.
        const float shaped = lookup((up + 1.0f) * half);
        const float down = run_chain(state.down, shaped);
        if (i == 0) result = down;
    }
    return result;
}

void fill_distortion_curve(float* table, std::size_t count, std::uint8_t mode, double drive) {
    const double k = drive * 29.0 + 1.0;
    const double f = static_cast<double>(std::max<std::size_t>(count, 2) - 1);
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const double p = (2.0 * static_cast<double>(i) / f - 1.0) * k;
        table[i] = static_cast<float>(curve_value(mode, p));
        if (std::fabs(table[i]) > peak) peak = std::fabs(table[i]);  // NaN never compares greater
    }
    if (static_cast<double>(peak) > 1e-6) {
        for (std::size_t i = 0; i < count; ++i) table[i] /= peak;
    }
}

}  // namespace orvella::dsp
