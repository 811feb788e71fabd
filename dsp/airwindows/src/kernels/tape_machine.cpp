// ToTape6, the kernel of "tape-machine": input drive, a soft high-frequency roll-off, a resonant
// head bump, flutter through a short delay line, output gain, a soft clipper and a dry/wet mix.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>

#include "kernels.h"
#include "orvella/airwindows/kernel_scheme.h"
#include "orvella/airwindows/math.h"

namespace orvella::airwindows::kernels {

namespace {

namespace m = orvella::airwindows::math;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr std::uint32_t kDelayWrap = 500;  // writes reach entries 0..499
constexpr std::size_t kDelaySize = 502;    // 500 and 501 stay 0 and may be read
constexpr double kHalfPi8 = 1.57079633;    // eight decimals on purpose, not the exact pi/2
constexpr double kClipLow = 0.3819660112501051;   // 1 - golden ratio conjugate
constexpr double kClipHigh = 0.6118536488623959;  // 0.99 * golden ratio conjugate

// Transposed direct-form-II section: frequency, resonance, coefficients, two state values.
struct Biquad {
    // a1 keeps its zero default, which is the middle numerator term of the band-pass form; design
    // leaves s1 and s2 as they are.
    double frequency = 0, resonance = 0, a0 = 0, a1 = 0, a2 = 0, b1 = 0, b2 = 0, s1 = 0, s2 = 0;

    // Band-pass design; the state values are kept.
    void design(double f, double q) {
        frequency = f;
        resonance = q;
        const double k = m::tan(kPi * f);
        const double norm = 1.0 / (k / q + 1.0 + k * k);
        a0 = (k / q) * norm;
        a2 = -a0;
        b1 = 2.0 * (k * k - 1.0) * norm;
        b2 = (1.0 - k / q + k * k) * norm;
    }

    double step(double v) {
        const double out = a0 * v + s1;
        s1 = a1 * v - b1 * out + s2;
        s2 = a2 * v - b2 * out;
        return out;
    }
};

struct ChannelFilters {
    double roller = 0;       // one-pole low-pass
    double bump = 0;         // head-bump accumulator
    Biquad bump_filter;      // biquad A, inside the head-bump loop
    Biquad bump_band;        // biquad B, the bump band of the dry signal
};

// Samples alternate between two of these.
struct FilterSet {
    std::array<ChannelFilters, 2> channel{};
};

struct State {
    std::array<double, kDelaySize> delay_left{};
    std::array<double, kDelaySize> delay_right{};
    // The flutter level glides toward its target, and the phase stays in [pi, 2 pi), so its sine
    // is never positive.
    double flutter_level = 0.5;
    double flutter_phase = kPi;
    double flutter_target = 0.5;
    std::array<FilterSet, 2> sets{};
    std::array<double, 2> last_clip{};
    // Per-block coefficients.
    double input_gain = 1.0;
    double roll = 0;
    double bump_control = 0;
    double bump_cube = 0;
    double flutter_depth = 0;
    double flutter_speed = 0;
    double output_gain = 1.0;
    double wet = 1.0;
    // Counts down, so entry write_index + k holds the input from k samples ago, modulo the
    // 500-entry wrap.
    std::uint32_t write_index = 0;
    scheme::DitherWords dither;
    // Selects which FilterSet this sample uses; it is toggled once per sample.
    bool alternate = false;
};

// floor without the platform library; exact for every double.
double exact_floor(double x) {
    // Magnitudes of 2^52 and above are already whole, and the int64 cast cannot take infinities or
    // NaN. Below that the cast truncates toward zero, so negatives move down one: -2.5 truncates
    // to -2, then becomes -3.
    if (!(x < 4503599627370496.0 && x > -4503599627370496.0)) return x;  // integral, infinite or NaN
    double t = double(std::int64_t(x));
    if (t > x) t -= 1.0;
    return t;
}

// Clamps to the int32 range and maps NaN to 0 before the cast.
std::int32_t saturating_int32(double x) {
    if (x != x) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(x);
}

double clamp_unit(double x) { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); }

double magnitude(double x) { return x < 0.0 ? -x : x; }

// Delay-line read; an index outside the line contributes nothing.
double tap(const std::array<double, kDelaySize>& line, std::int64_t index) {
    return index < 0 || index >= std::int64_t(kDelaySize) ? 0.0 : line[std::size_t(index)];
}

// A value past ±0.99 is replaced by a blend of the previous output with the rail: after 0.5, a
// sample of 1.2 becomes 0.5*0.382 + 0.612 ≈ 0.803, and after an output already at 0.99 it is 0.99.
// last ends as the returned value.
double soft_clip(double out, double& last) {
    if (last >= 0.99) last = out < 0.99 ? out * kClipLow + kClipHigh : 0.99;
    if (last <= -0.99) last = out > -0.99 ? out * kClipLow - kClipHigh : -0.99;
    if (out > 0.99) out = last < 0.99 ? last * kClipLow + kClipHigh : 0.99;
    if (out < -0.99) out = last > -0.99 ? last * kClipLow - kClipHigh : -0.99;
    last = out;
    return out;
}

class ToTape6 final : public Kernel {
public:
    void begin(const Params& params, double sample_rate) override {
        const double input = params[0], soften = params[1], head_bump = params[2];
        const double flutter = params[3], output = params[4], mix = params[5];
        const double s = scheme::rate_scale(sample_rate);
        // Input and output map 0..1 to -12..+12 dB: 0.5 gives gain 1, 1 gives 10^0.6 ≈ 3.98, and 0
        // gives about 0.251.
        st_.input_gain = m::pow(10.0, ((input - 0.5) * 24.0) / 20.0);
        // roll is the roller's smoothing fraction, divided by the rate scale. Soften 0 gives 1, so
        // the roller equals the input and no highs are found; soften 1 gives 0.55.
        st_.roll = (soften * soften * -0.45 + 1.0) / s;
        st_.bump_control = head_bump * 0.25 * st_.input_gain;
        st_.bump_cube = 0.12 / s;
        for (FilterSet& set : st_.sets) {
            for (ChannelFilters& ch : set.channel) {
                // Every set and channel gets the same fixed designs, and design keeps filter
                // state, so calling begin again retunes without clearing the filters.
                ch.bump_filter.design(0.007 / s, 0.0009);
                ch.bump_band.design(0.032 / s, 0.0007);
            }
        }
        // Flutter 1 at scale 1 gives a 70-sample maximum delay and a phase step of 0.0024 times
        // the level; depth grows and speed shrinks as the scale rises.
        st_.flutter_depth = s * (flutter * flutter) * 70.0;
        st_.flutter_speed = (flutter * flutter) * 0.0024 / s;
        st_.output_gain = m::pow(10.0, ((output - 0.5) * 24.0) / 20.0);
        st_.wet = mix;
    }

    bool run(std::span<float> left, std::span<float> right) override {
        const std::size_t n = std::min(left.size(), right.size());
        bool blown = false;
        for (std::size_t i = 0; i < n; ++i) blown |= step(left[i], right[i]);
        return blown;
    }

    void reset() override { st_ = State{}; }

private:
    bool step(float& left, float& right) {
        State& st = st_;
        const double dry[2] = {scheme::guard_input(left, st.dither.left), scheme::guard_input(right, st.dither.right)};
        double x[2] = {dry[0], dry[1]};
        const double g = st.input_gain;
        // Gains below 1 act on the input here, while gains above 1 act only on the bump band
        // later, so boosting does not drive the delay line or the roller.
        if (g < 1.0) {
            x[0] *= g;
            x[1] *= g;
        }

        if (st.write_index >= kDelayWrap) st.write_index = kDelayWrap - 1;
        st.delay_left[st.write_index] = x[0];
        st.delay_right[st.write_index] = x[1];

        if (st.flutter_depth != 0.0) {  // a NaN depth counts as not 0
            const double depth = st.flutter_depth;
            // With the phase in [pi, 2 pi) the sine lies in -1..0, so the offset runs from
            // depth*(1 - level^2) up to depth. For example, depth 70, sine -1 and level 0.5 give
            // 52.5, read as entries write_index+52 and +53, weighted 0.5 each.
            const double offset = m::sin(st.flutter_phase) * (st.flutter_level * st.flutter_level * depth) + depth;
            const double whole = exact_floor(offset);
            const double frac = offset - whole;
            const std::int64_t count = std::int64_t(st.write_index) + saturating_int32(whole);
            // One subtraction of 500 wraps a read that passes the last written entry; entries 500
            // and 501 are zero, and the range checks below turn any other index outside 0..501
            // into 0.
            const std::int64_t i1 = count >= kDelayWrap ? count - kDelayWrap : count;
            const std::int64_t i2 = count + 1 >= kDelayWrap ? count + 1 - kDelayWrap : count + 1;
            const auto read = [&](const std::array<double, kDelaySize>& line) {
                const double a = i1 < 0 || i1 > 501 ? 0.0 : tap(line, i1) * (1.0 - frac);
                const double b = i2 < 0 || i2 > 501 ? 0.0 : tap(line, i2) * frac;
                return a + b;
            };
            x[0] = read(st.delay_left);
            x[1] = read(st.delay_right);
            const double speed = st.flutter_speed;
            // The level glides toward its target by speed per sample and the phase advances by
            // level*speed, so a larger target both deepens and quickens the wobble.
            st.flutter_level = st.flutter_target * speed + (1.0 - speed) * st.flutter_level;
            st.flutter_phase = st.flutter_phase + st.flutter_level * speed;
            if (st.flutter_phase >= kTwoPi) {
                // Back by pi, not 2 pi: the phase stays between pi and 2 pi.
                st.flutter_phase = st.flutter_phase - kPi;
                // The new target comes from the left dither word, scaled to 0.24..0.98, before the
                // dither advances for this sample.
                st.flutter_target = (double(st.dither.left) / 4294967295.0) * 0.74 + 0.24;
            }
        }
        st.write_index -= 1;  // from 0 it wraps, and the next write clamps it to 499

        FilterSet& set = st.sets[st.alternate ? 1 : 0];
        double bump[2];
        for (int c = 0; c < 2; ++c) {
            ChannelFilters& f = set.channel[c];
            // roller is a one-pole low-pass of the delayed signal; the signal minus it, used
            // below, is the high part.
            f.roller = st.roll * x[c] + (1.0 - st.roll) * f.roller;
            // Head bump: the accumulator plus a little input passes a cubic soft limit, sin,
            // band-pass A and asin, and the result becomes the new accumulator, forming a resonant
            // loop.
            double h = f.bump + x[c] * 0.05;
            h = h - (h * h * h) * st.bump_cube;
            const double y = f.bump_filter.step(m::sin(h));
            f.bump = m::asin(clamp_unit(y));
            // bump holds band B's extract of the delayed signal, which the output later replaces
            // with its processed version.
            bump[c] = m::asin(clamp_unit(f.bump_band.step(m::sin(x[c]))));
        }
        st.alternate = !st.alternate;

        double out[2];
        for (int c = 0; c < 2; ++c) {
            const double gained = g > 1.0 ? g * bump[c] : bump[c];
            const double highs = x[c] - set.channel[c].roller;
            // soften rises from 0 to 1 as the high part's magnitude goes from 0 to 1, where it is
            // capped; it is subtracted when the highs are positive and added when they are
            // negative.
            const double angle = magnitude(highs) * kHalfPi8;
            const double soften = 1.0 - m::cos(kHalfPi8 < angle ? kHalfPi8 : angle);
            double t = gained;
            if (highs > 0.0) t = gained - soften;
            else if (highs < 0.0) t = gained + soften;

            // The accumulators of both sets, including the one unused this sample, are pulled
            // toward 0 by up to (1-|t|)*0.00013 per sample, so a quiet t leaks them fastest.
            const double decay = (1.0 - magnitude(t)) * 0.00013;
            for (FilterSet& each : st.sets) {
                double& acc = each.channel[c].bump;
                if (acc > decay) acc -= decay;
                if (acc < -decay) acc += decay;
            }

            // Summing both sets' accumulators lets the bump of each alternate sample contribute.
            double u = clamp_unit(t + (st.sets[0].channel[c].bump + st.sets[1].channel[c].bump) * st.bump_control);
            // u becomes sin(u*|u|^0.25*pi/2)/|u|^0.25, which keeps ±1 fixed and lifts smaller
            // values: 0.5 becomes about 0.73. The p > 0 test skips u = 0, where the division would
            // be 0/0.
            const double p = m::pow(magnitude(u), 0.25);
            if (p > 0.0) u = m::sin(u * p * kPi * 0.5) / p;

            // Swaps the band: the delayed signal minus its band B extract, plus the processed u.
            double o = (x[c] - bump[c]) + u;
            if (st.output_gain != 1.0) o *= st.output_gain;
            o = soft_clip(o, st.last_clip[c]);
            o = o < -0.99 ? -0.99 : (o > 0.99 ? 0.99 : o);
            // The mix uses dry from the guarded input, taken before input gain, delay and filters.
            if (st.wet != 1.0) o = st.wet * o + (1.0 - st.wet) * dry[c];
            out[c] = o;
        }
        // Dither advances only after the flutter target read above; the output guard then writes
        // both floats and reports whether it fired.
        out[0] = scheme::dither(out[0], st.dither.left);
        out[1] = scheme::dither(out[1], st.dither.right);
        return scheme::write_outputs(out[0], out[1], left, right);
    }

    State st_;
};

}  // namespace

std::unique_ptr<Kernel> make_to_tape6() { return std::make_unique<ToTape6>(); }

}  // namespace orvella::airwindows::kernels
