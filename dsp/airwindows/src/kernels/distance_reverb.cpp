/*
 * Two stereo spatial kernels. Distance2 adds an offset taken from its last output, scales the
 * signal, limits it through thirteen stages against the thirteen most recent inputs, removes the
 * scale and offset, and smooths the result with two one-pole averages before mixing with dry.
 * Galactic writes attenuated input into a pre-delay, reads it at taps that wander on a sine, and
 * one-pole filters the result. Every cycle_end samples it passes both channels through three
 * blocks of four delay lines joined by mix matrices, feeding each channel's last outputs back into
 * the other. Between network steps its output filter walks through interpolated reference values,
 * and reset clears the buffers in place.
 */
#include "distance_reverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "kernels.h"
#include "orvella/airwindows/math.h"
#include "stereo_loop.h"

namespace orvella::airwindows::kernels {

// ---- Distance2 -----------------------------------------------------------------------------

// Each about 1.1 times the one before, starting at the inverse golden ratio.
const double Distance2::kBaseThresholds[kStages] = {
    0.618033988749894, 0.679837387624884, 0.747821126387373, 0.82260323902611,  0.904863562928721,
    0.995349919221593, 1.094884911143752, 1.204373402258128, 1.32481074248394,  1.457291816732335,
    1.603020998405568, 1.763323098246125, 1.939655408070737};

// The base thresholds are copied here; begin replaces them with the same values divided by the
// rate scale.
Distance2::Distance2() { std::copy(std::begin(kBaseThresholds), std::end(kBaseThresholds), threshold_); }

void Distance2::begin(const Params& params, double sample_rate) {
    const double s = scheme::rate_scale(sample_rate);
    const double atmosphere = params[0];
    // A larger rate scale gives tighter limits, e.g. a rate scale of 2 turns the first threshold
    // into about 0.309.
    for (int k = 0; k < kStages; ++k) threshold_[k] = kBaseThresholds[k] / s;
    // For atmosphere 0 this is 0.6 times the rate scale, and for atmosphere 1 it is 24.6 times the
    // rate scale.
    soft_slew_ = (math::pow(atmosphere, 3.0) * 24.0 + 0.6) * s;
    const double darkness = double(params[1]) * soft_slew_;
    first_weight_ = darkness / 5.0;
    second_weight_ = darkness / 3.0;
    offset_scale_ = atmosphere * 0.1618;
    // For example, params 1 and 1 at rate scale 1 give soft_slew 24.6, darkness 24.6 and a
    // correction of 24.6 / 12 + 1 = 3.05.
    level_correction_ = (darkness / 12.0) * atmosphere + 1.0;
    wet_ = params[2];
}

double Distance2::step(Channel& c, double x) const {
    // c.newer is the previous output, so the offset follows how far the last output sits from the
    // current input.
    const double off = (offset_scale_ - (c.newer - x)) * offset_scale_;
    // The limiter works on the scaled signal, while history holds raw inputs, so a larger
    // soft_slew_ relative to the thresholds means more of the signal gets limited.
    double v = ((x + off) * wet_) * soft_slew_;
    // Each stage limits how far the signal may move away from one of the recent inputs.
    for (int k = 0; k < kStages; ++k) {
        // Each stage pulls v back to within ±threshold_[k] of history[k]; later stages compare
        // against older inputs with wider limits.
        const double d = v - c.history[k];
        if (d > threshold_[k]) {
            v = c.history[k] + threshold_[k];
        } else if (-d > threshold_[k]) {
            v = c.history[k] - threshold_[k];
        }
    }
    // The history shifts only after limiting, so every stage compares against inputs from before
    // the current sample.
    for (int k = kStages - 1; k > 0; --k) c.history[k] = c.history[k - 1];
    c.history[0] = x;

    // The first smoother averages the corrected value with the output from two samples back; with
    // first_weight_ 0 it passes the corrected value through unchanged.
    double y = ((v * level_correction_) / soft_slew_ - off + c.older * first_weight_) / (first_weight_ + 1.0);
    y = (y + c.newer * second_weight_) / (second_weight_ + 1.0);
    c.older = c.newer;
    c.newer = y;
    // At full wet the dry term is zero, so it is skipped.
    if (wet_ == 1.0) return level_correction_ * y;
    return x * (1.0 - wet_) + wet_ * (level_correction_ * y);
}

bool Distance2::run(std::span<float> left, std::span<float> right) {
    return run_dithered(left, right, dither_, [this](double& l, double& r) {
        l = step(channel_[0], l);
        r = step(channel_[1], r);
    });
}

// ---- Galactic ------------------------------------------------------------------------------

GalacticLines GalacticLines::create() {
    GalacticLines lines;
    // Each line gets the fixed length from kLengths; nothing here depends on the parameters.
    for (std::size_t i = 0; i < kCount; ++i) lines.line[i] = std::make_unique<double[]>(kLengths[i]);  // zeroed
    return lines;
}

void GalacticLines::clear() {
    // Refilling with zeros keeps the allocations, so reset can run without reallocating.
    for (std::size_t i = 0; i < kCount; ++i) std::fill_n(line[i].get(), kLengths[i], 0.0);
}

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
constexpr std::int32_t kPreDelayLength = 256;

// Base lengths of the twelve network lines at size 1.
constexpr double kBaseLengths[Galactic::kNetworkLines] = {3407, 1823, 859,  331,  4801, 2909,
                                                          1153, 461,  7607, 4217, 2269, 1597};

// floor(x) as a 32-bit integer, saturating; NaN gives 0.
std::int32_t floor_to_int(double x) {
    // The comparison fails only for NaN.
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    const auto t = std::int32_t(x);  // truncation
    // A cast truncates towards zero, so negative non-integers are stepped down one, e.g. -1.5
    // truncates to -1 and returns -2.
    return double(t) > x ? t - 1 : t;
}

// Integer part (truncation towards zero), saturating; NaN gives 0.
std::int32_t trunc_to_int(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(x);
}

double read(const double* buffer, std::size_t size, std::int64_t index) {
    // Every buffer access goes through these bounds checks; an index outside the buffer reads
    // zero.
    return index >= 0 && std::uint64_t(index) < size ? buffer[index] : 0.0;
}

void write(double* buffer, std::size_t size, std::int64_t index, double value) {
    // A write outside the buffer is ignored.
    if (index >= 0 && std::uint64_t(index) < size) buffer[index] = value;
}

// One line of the mixing matrix: this output less the sum of the other three, summed in order.
void mix(const double o[4], double out[4]) {
    // For example, four outputs of 1 each give -2 on every line.
    out[0] = o[0] - ((o[1] + o[2]) + o[3]);
    out[1] = o[1] - ((o[0] + o[2]) + o[3]);
    out[2] = o[2] - ((o[0] + o[1]) + o[3]);
    out[3] = o[3] - ((o[0] + o[1]) + o[2]);
}

}  // namespace

Galactic::Galactic() : lines_{GalacticLines::create(), GalacticLines::create()} {}

void Galactic::reset() {
    lines_[0].clear();
    lines_[1].clear();
    s_ = State();
}

void Galactic::begin(const Params& params, double sample_rate) {
    const double s = scheme::rate_scale(sample_rate);
    // The network runs once every cycle_end samples, e.g. a rate scale of 2.18 gives 2, and values
    // are kept within 1..4.
    s_.cycle_end = std::clamp(floor_to_int(s), 1, 4);
    // The cycle is pulled back below a smaller cycle_end so the equality test in run still fires.
    if (s_.cycle >= s_.cycle_end) s_.cycle = s_.cycle_end - 1;

    // Regeneration spans 0.0625..0.125; params[0] = 1 gives 0.0625 and an input attenuation of 0.5
    // × 1.333 ≈ 0.667.
    s_.regeneration = (1.0 - double(params[0])) * 0.0625 + 0.0625;
    s_.attenuation = (1.0 - s_.regeneration * 8.0) * 1.333;
    // The tiny added offset keeps brightness, and so the filter amount, above zero when params[1]
    // is 0.
    const double brightness = (double(params[1]) - 1.0) + 1.00001;
    const double lowpass = (brightness * brightness) / std::sqrt(s);
    s_.lowpass = lowpass < 1.9 ? lowpass : 1.9;
    s_.drift = math::pow(params[2], 3.0) * 0.001;

    const double size = double(params[3]) * 1.77 + 0.1;  // at most 1.87: every line fits its buffer
    // At size 1 the first line is 3407 entries long; the truncation drops the fraction.
    for (int i = 0; i < kNetworkLines; ++i) s_.length[i] = trunc_to_int(kBaseLengths[i] * size);
    s_.predelay_length = kPreDelayLength;

    // A cubic curve on the dry part, e.g. params[4] = 0.5 gives wet 0.875.
    s_.wet = 1.0 - math::pow(1.0 - double(params[4]), 3.0);
}

void Galactic::network_step(double in_left, double in_right) {
    const double regen = s_.regeneration;
    double in[2][4];
    for (int k = 0; k < 4; ++k) {
        // Each channel's network input takes the other channel's feedback, scaled by regeneration.
        in[0][k] = in_left + s_.channel[1].feedback[k] * regen;
        in[1][k] = in_right + s_.channel[0].feedback[k] * regen;
    }
    double out[2][4];
    // Writes one block of four lines per channel at the counters, advances them, and reads the
    // entry written a line length earlier.
    auto block = [&](int first) {
        for (int k = 0; k < 4; ++k) {
            const int line = first + k;
            const std::size_t size = GalacticLines::kLengths[line];
            std::int32_t& counter = s_.counter[line];
            write(lines_[0].line[line].get(), size, counter, in[0][k]);
            write(lines_[1].line[line].get(), size, counter, in[1][k]);
            ++counter;
            // The counter cycles through 0..length, so the entry read back was written length + 1
            // network steps earlier; a negative counter also restarts at 0.
            if (counter > s_.length[line] || counter < 0) counter = 0;
            out[0][k] = read(lines_[0].line[line].get(), size, counter);
            out[1][k] = read(lines_[1].line[line].get(), size, counter);
        }
    };
    block(0);
    // Each block's outputs, mixed, become the next block's inputs; the third block's outputs feed
    // the feedback and the reference below.
    mix(out[0], in[0]);
    mix(out[1], in[1]);
    block(4);
    mix(out[0], in[0]);
    mix(out[1], in[1]);
    block(8);

    for (int ch = 0; ch < 2; ++ch) {
        Channel& c = s_.channel[ch];
        const double* o = out[ch];
        mix(o, c.feedback);
        // n is the sum of the third block's four outputs divided by 8.
        const double n = (((o[0] + o[1]) + o[2]) + o[3]) * 0.125;
        // References between two network steps ramp from the previous value P to the new one.
        double* r = c.reference;
        // r[0] keeps the previous value P and the last slot gets n, with evenly spaced steps
        // between, e.g. cycle_end 4, P 0 and n 4 give 0, 1, 2, 3, 4. After a network step cycle is
        // 0, so run reads r[0] first and reaches r[cycle_end - 1] just before the next step,
        // leaving n to be read as the next r[0].
        switch (s_.cycle_end) {
            case 1:
                r[0] = n;
                break;
            case 2:
                r[0] = r[2];
                r[1] = (r[0] + n) * 0.5;
                r[2] = n;
                break;
            case 3:
                r[0] = r[3];
                r[1] = (n + (r[0] + r[0])) / 3.0;
                r[2] = (n + (r[0] + n)) / 3.0;
                r[3] = n;
                break;
            default:
                r[0] = r[4];
                r[2] = (n + r[0]) * 0.5;
                r[1] = (r[0] + r[2]) * 0.5;
                r[3] = (r[2] + n) * 0.5;
                r[4] = n;
                break;
        }
    }
}

bool Galactic::run(std::span<float> left, std::span<float> right) {
    return run_dithered(left, right, s_.dither, [this](double& l, double& r) {
        // Slow wandering of the pre-delay taps; a new speed comes from the left generator each
        // time the phase wraps.
        s_.phase = s_.speed * s_.drift + s_.phase;
        // The phase restarts at 0 once it passes a full turn.
        if (s_.phase > kTwoPi) {
            s_.phase = 0.0;
            // The new speed is derived from the current left dither word, so it follows the dither
            // sequence.
            s_.speed = double(s_.dither.left) * 6.18e-11 + 0.4294967295;
        }

        const std::size_t predelay_size = GalacticLines::kLengths[GalacticLines::kPreDelay];
        double* predelay[2] = {lines_[0].line[GalacticLines::kPreDelay].get(),
                               lines_[1].line[GalacticLines::kPreDelay].get()};
        write(predelay[0], predelay_size, s_.predelay_counter, s_.attenuation * l);
        write(predelay[1], predelay_size, s_.predelay_counter, s_.attenuation * r);
        ++s_.predelay_counter;
        // The pre-delay counter runs through 0..predelay_length.
        if (s_.predelay_counter > s_.predelay_length || s_.predelay_counter < 0) s_.predelay_counter = 0;

        // Each offset spans 0..254, with the right tap a quarter turn ahead of the left.
        const double offset[2] = {(math::sin(s_.phase) + 1.0) * 127.0,
                                  (math::sin(s_.phase + kHalfPi) + 1.0) * 127.0};
        const std::int64_t wrap = std::int64_t(s_.predelay_length) + 1;
        double filtered[2];
        for (int ch = 0; ch < 2; ++ch) {
            const double o = offset[ch];
            const std::int64_t w = trunc_to_int(o + s_.predelay_counter);
            // One wrap is enough because the offset plus counter stays below twice the wrap, e.g.
            // counter 200 and offset 100 give w = 300, wrapped to 43.
            const std::int64_t i1 = w > s_.predelay_length ? w - wrap : w;
            const std::int64_t i2 = w + 1 > s_.predelay_length ? w + 1 - wrap : w + 1;
            // f is the fractional part of the offset, used to interpolate linearly between the
            // taps at i1 and i2.
            const double f = o - double(floor_to_int(o));
            const double p = f * read(predelay[ch], predelay_size, i2) + (1.0 - f) * read(predelay[ch], predelay_size, i1);
            double& state = s_.channel[ch].input_filter;
            // The input one-pole uses the lowpass amount, which begin caps at 1.9.
            state = p * s_.lowpass + state * (1.0 - s_.lowpass);
            filtered[ch] = state;
        }

        // The network runs only when the cycle reaches cycle_end, then the cycle restarts.
        if (++s_.cycle == s_.cycle_end) {
            network_step(filtered[0], filtered[1]);
            s_.cycle = 0;
        }

        // The clamp keeps the slot inside the seven-entry reference array.
        const int slot = std::clamp(s_.cycle, 0, 6);
        double* samples[2] = {&l, &r};
        for (int ch = 0; ch < 2; ++ch) {
            Channel& c = s_.channel[ch];
            c.output_filter = c.reference[slot] * s_.lowpass + c.output_filter * (1.0 - s_.lowpass);
            double out = c.output_filter;
            // The dry blend is applied only below full wet.
            if (s_.wet < 1.0) out = out * s_.wet + *samples[ch] * (1.0 - s_.wet);
            *samples[ch] = out;
        }
    });
}

std::unique_ptr<Kernel> make_distance2() { return std::make_unique<Distance2>(); }
std::unique_ptr<Kernel> make_galactic() { return std::make_unique<Galactic>(); }

}  // namespace orvella::airwindows::kernels
