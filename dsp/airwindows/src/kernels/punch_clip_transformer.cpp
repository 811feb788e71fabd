/*
 * Three stereo kernels share the same pattern: begin turns the parameters and the sample rate's
 * scale into per-sample coefficients, and run walks the shorter of the two channels one sample at
 * a time. Pop3 and Interstage run inside the dithered frame. Pop3 keeps a gain level for each
 * channel and one gate level shared by both channels. Interstage alternates between two sets of
 * three poles. ClipOnly2 bypasses that frame, guards its own input, and delays each channel by one
 * sample so that a clipped sample can be reshaped once the following sample is known.
 */
#include "punch_clip_transformer.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstdint>
#include <memory>

#include "kernels.h"
#include "orvella/airwindows/math.h"
#include "stereo_loop.h"

namespace orvella::airwindows::kernels {

// ---- Pop3 ----------------------------------------------------------------------------------

namespace {

constexpr double kHalfPi = 1.5707963267948966;

double square(double x) { return x * x; }

// Clamps a compressor level to 0..1; a NaN level becomes 1, which is unity gain in run's gain
// formula.
double unit_level(double level) {
    if (!(level == level)) return 1.0;  // NaN
    return level < 0.0 ? 0.0 : (level > 1.0 ? 1.0 : level);
}

}  // namespace

void Pop3::begin(const Params& params, double sample_rate) {
    const double s = scheme::rate_scale(sample_rate);
    threshold_ = math::pow(params[0], 4.0);
    // ratio_ is 1-(1-p)^2: 0 at p=0 leaves the signal untouched in run, 1 at p=1 applies the full
    // level, and p=0.5 gives 0.75.
    ratio_ = 1.0 - square(1.0 - double(params[1]));
    // Attack and release are per-sample smoothing fractions: attack with param 0 and scale 1 is
    // 1/500 = 0.002, with param 1 it is 1/5500; a larger scale makes every step smaller.
    attack_ = 1.0 / ((math::pow(params[2], 3.0) * 5000.0 + 500.0) * s);
    release_ = 1.0 / ((math::pow(params[3], 5.0) * 50000.0 + 500.0) * s);
    gate_threshold_ = math::pow(params[4], 4.0);
    gate_ratio_ = 1.0 - square(1.0 - double(params[5]));
    // Gate hold expressed as a starting angle: param 0 gives pi/2, param 1 gives 16 * pi/2 = 8 pi;
    // the gate acts only after the level decays below pi/2, which from 8 pi with a release of
    // 0.002 takes about ln(16)/0.002 ≈ 1390 samples.
    gate_sustain_ = math::pow(double(params[6]) + 1.0, 4.0) * kHalfPi;
    gate_release_ = 1.0 / ((math::pow(params[7], 5.0) * 500000.0 + 500.0) * s);
}

bool Pop3::run(std::span<float> left, std::span<float> right) {
    return run_dithered(left, right, dither_, [this](double& l, double& r) {
        double* samples[2] = {&l, &r};
        for (int ch = 0; ch < 2; ++ch) {
            const double a = magnitude(*samples[ch]);
            double& level = compressor_level_[ch];
            if (a > threshold_) {
                // Moves the level one attack fraction toward threshold/a, the gain that would
                // bring this peak down to the threshold; threshold 0.1 and a peak of 0.5 pull
                // toward 0.2.
                level = (level - level * attack_) + (threshold_ / a) * attack_;
            } else {
                // Below the threshold the level recovers toward 1 by the release fraction.
                level = level * (1.0 - release_) + release_;
            }
        }
        // Either channel over the gate threshold re-arms the single shared gate at full hold; it
        // decays geometrically only when both channels are quiet.
        if (magnitude(l) > gate_threshold_ || magnitude(r) > gate_threshold_) {
            gate_level_ = gate_sustain_;
        } else {
            gate_level_ = gate_level_ * (1.0 - gate_release_);
        }
        // Link: the louder-compressed side pulls the other one along.
        double& left_level = compressor_level_[0];
        double& right_level = compressor_level_[1];
        // Whichever level is higher, that is the side with less gain reduction, drops by one
        // attack step; the second test compares against the already lowered left level.
        if (left_level > right_level) left_level = left_level - left_level * attack_;
        if (right_level > left_level) right_level = right_level - right_level * attack_;

        gate_level_ = gate_level_ > 0.0 ? gate_level_ : 0.0;
        left_level = unit_level(left_level);
        right_level = unit_level(right_level);

        // Gain is level*ratio + (1-ratio): ratio 0 gives unity whatever the level, ratio 1 gives
        // the level itself, and level 0.5 at ratio 0.75 gives 0.625.
        l *= left_level * ratio_ + (1.0 - ratio_);
        r *= right_level * ratio_ + (1.0 - ratio_);
        // The gate acts only below pi/2, where sin falls from 1 toward 0 as the level decays, so
        // the gate gain runs from 1 down to 1 - gate_ratio_; a hold at or above pi/2 passes the
        // signal untouched.
        if (gate_level_ < kHalfPi) {
            const double gate = math::sin(gate_level_) * gate_ratio_ + (1.0 - gate_ratio_);
            l *= gate;
            r *= gate;
        }
    });
}

// ---- ClipOnly2 -----------------------------------------------------------------------------

namespace {

// kEntrySlope + kExitKeep is about 1, and each offset is the other weight times kClipThreshold, so
// every reshaped value blends a neighbour with the threshold: with last at 0 a clipped sample
// becomes 0.7058, and with last at the threshold it stays there.
constexpr double kClipThreshold = 0.9549925859;
constexpr double kEntrySlope = 0.2609148;
constexpr double kEntryOffset = 0.7058208;
constexpr double kExitKeep = 0.7390851;
constexpr double kExitOffset = 0.2491717;

// The input guard of the common scheme without the quiet-input substitution, then the clamp
// of the 32-bit working sample.
float guarded_clip_input(float x) {
    if ((std::bit_cast<std::uint32_t>(x) & 0x7f800000u) == 0x7f800000u) x = 0.0f;  // infinite or NaN
    x = scheme::flush_subnormal(x);
    return x > 4.0f ? 4.0f : (x < -4.0f ? -4.0f : x);
}

}  // namespace

void ClipOnly2::begin(const Params&, double sample_rate) {
    const double s = scheme::rate_scale(sample_rate);
    // floor(s) limited to 1..16; a NaN scale counts as 0.
    std::size_t spacing = 1;
    if (s >= 16.0) {
        spacing = 16;
    } else if (s >= 1.0) {
        spacing = std::size_t(s);
    }
    spacing_ = spacing;
}

double ClipOnly2::step(Channel& c, float x) const {
    // The previous sample was clipped and is still held in last, not yet output; it is rebuilt
    // from this sample when the signal falls back below it, and otherwise pulled further toward
    // the threshold.
    if (c.was_positive_clip) {
        c.last = x < c.last ? x * kEntrySlope + kEntryOffset : c.last * kExitKeep + kExitOffset;
        c.was_positive_clip = false;
    }
    // A sample over the threshold is replaced by a blend of the previous sample with the
    // threshold, and is flagged so the next call can revise it.
    if (x > kClipThreshold) {
        c.was_positive_clip = true;
        x = float(c.last * kEntrySlope + kEntryOffset);
    }
    // This is the mirror image for the negative side, and it sees last as the positive branch
    // above may have changed it.
    if (c.was_negative_clip) {
        c.last = x > c.last ? x * kEntrySlope - kEntryOffset : c.last * kExitKeep - kExitOffset;
        c.was_negative_clip = false;
    }
    if (x < -kClipThreshold) {
        c.was_negative_clip = true;
        x = float(c.last * kEntrySlope - kEntryOffset);
    }
    // The copy runs from the top down, so the new sample reaches entry 0 in this same pass:
    // the delay is one sample whatever the spacing.
    const std::size_t top = std::min<std::size_t>(spacing_, kBufferSize - 1);
    c.buffer[top] = x;
    for (std::size_t j = top; j >= 1; --j) c.buffer[j - 1] = c.buffer[j];
    // out is the previous sample after any revision above; that revision is why the one-sample
    // delay exists.
    const double out = c.last;
    c.last = c.buffer[0];
    return out;
}

bool ClipOnly2::run(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    bool blown = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double l = step(channel_[0], guarded_clip_input(left[i]));
        const double r = step(channel_[1], guarded_clip_input(right[i]));
        blown |= scheme::write_outputs(l, r, left[i], right[i]);
    }
    return blown;
}

// ---- Interstage ----------------------------------------------------------------------------

void Interstage::begin(const Params&, double sample_rate) {
    const double s = scheme::rate_scale(sample_rate);
    const double first = 0.381966011250105 / s;
    // The first pole's fraction is 0.382 at scale 1 and grows as the scale shrinks, capped at 1.9;
    // the two later poles use 0.00295 per step at scale 1.
    first_amount_ = first < 1.9 ? first : 1.9;
    pole_amount_ = 0.00295 / s;
}

bool Interstage::run(std::span<float> left, std::span<float> right) {
    return run_dithered(left, right, dither_, [this](double& l, double& r) {
        // Because of the toggle, each pole set advances only every other sample, while last is
        // shared by both sets and changes on every sample.
        flag_ = !flag_;
        const int base = flag_ ? 1 : 0;  // poles 2, 4, 6 when set, else 1, 3, 5
        const double first_keep = 1.0 - first_amount_;
        const double pole_keep = 1.0 - pole_amount_;
        double* samples[2] = {&l, &r};
        for (int ch = 0; ch < 2; ++ch) {
            Channel& c = channel_[ch];
            const double x = *samples[ch];
            double& p1 = c.pole[base];
            double& p2 = c.pole[base + 2];
            double& p3 = c.pole[base + 4];
            // The first pole smooths the average of this input and the previous limited output,
            // not the previous input.
            p1 = p1 * first_keep + ((c.last + x) * 0.5) * first_amount_;
            p2 = p2 * pole_keep + pole_amount_ * p1;
            p3 = p3 * pole_keep + pole_amount_ * p2;
            // Subtracting the third pole's slow low-pass leaves the high-passed signal.
            double y = x - p3;
            // Slew limit against the first pole.
            if (y - p1 > kSlewLimit) y = p1 + kSlewLimit;
            if (y - p1 < -kSlewLimit) y = p1 - kSlewLimit;
            c.last = y;
            *samples[ch] = y;
        }
    });
}

// Factories listed in the kernel table; each returns a default-constructed kernel.
std::unique_ptr<Kernel> make_pop3() { return std::make_unique<Pop3>(); }
std::unique_ptr<Kernel> make_clip_only2() { return std::make_unique<ClipOnly2>(); }
std::unique_ptr<Kernel> make_interstage() { return std::make_unique<Interstage>(); }

}  // namespace orvella::airwindows::kernels
