/*
 * Four stereo drive kernels, each a per-sample lambda run through run_dithered, with coefficients
 * set in begin. Density high-passes with a one-pole whose state alternates between two sets each
 * sample, folds the signal through a sine as many times as the density exceeds 1, then blends in a
 * bend curve. PurestDrive mixes sin(x) with x by how much the current and previous sines agree.
 * Tube2 optionally averages pairs of samples at high rates, sharpens asymmetrically, subtracts a
 * signed power term, applies a slew-dependent curve and clamps. Mackity runs high-pass, trim,
 * low-pass, quintic soft clip, low-pass, high-pass and pad in that order.
 */
#include "drive_tube.h"

#include <cmath>
#include <memory>

#include "kernels.h"
#include "orvella/airwindows/math.h"
#include "stereo_loop.h"

namespace orvella::airwindows::kernels {

namespace {

// Eight-decimal quarter turn used by the density shaping (not the exact pi/2).
constexpr double kQuarterTurn = 1.57079633;

double shaped_magnitude(double x) {
    // The cap keeps the sine argument within 0..π/2, so any |x| of 1 or more maps to the top of
    // the curve.
    const double r = magnitude(x) * kQuarterTurn;
    return r < kQuarterTurn ? r : kQuarterTurn;
}

// The one-pole high-pass of the mixer drive; a state that decays below the 32-bit normal range
// is dropped so it never turns subnormal.
double mackity_highpass(double& state, double amount, double x) {
    if (magnitude(state) < 1.18e-37) state = 0.0;
    state = (1.0 - amount) * state + amount * x;
    // Subtracting the one-pole state from the input leaves the high-passed part.
    return x - state;
}

}  // namespace

// ---- Density -------------------------------------------------------------------------------

void Density::begin(const Params& params, double sample_rate) {
    const double s = scheme::rate_scale(sample_rate);
    // d spans -1..4, so density_ = d·|d| spans -1..16; e.g. params[0] = 0.5 gives d 1.5, density
    // 2.25 and blend 1.5, reduced to 0.5 in run.
    const double d = double(params[0]) * 5.0 - 1.0;
    const double amount = math::pow(double(params[1]), 3.0) / s;
    highpass_amount_ = amount < kMaxHighpassAmount ? amount : kMaxHighpassAmount;
    output_ = params[2];
    wet_ = params[3];
    dry_ = 1.0 - wet_;
    blend_ = magnitude(d);
    density_ = d * magnitude(d);
}

bool Density::run(std::span<float> left, std::span<float> right) {
    return run_dithered(left, right, dither_, [this](double& l, double& r) {
        // The two state sets are used on alternate samples, so each set is updated only every
        // other sample.
        double* states = use_set_a_ ? highpass_a_ : highpass_b_;
        use_set_a_ = !use_set_a_;
        // The reduced blend is kept, so it stays in 0..1 for the rest of the control block.
        while (blend_ > 1.0) blend_ -= 1.0;
        double* samples[2] = {&l, &r};
        for (int ch = 0; ch < 2; ++ch) {
            double x = *samples[ch];
            const double dry_sample = x;
            double& state = states[ch];
            state = highpass_amount_ * x + (1.0 - highpass_amount_) * state;
            x -= state;
            // The fold runs once for each whole step above 1, e.g. density 2.25 runs twice (2.25,
            // 1.25), and zero or negative density runs none.
            for (double count = density_; count > 1.0; count -= 1.0) {
                const double shaped = math::sin(shaped_magnitude(x));
                x = x > 0.0 ? shaped : -shaped;
            }
            const double r0 = shaped_magnitude(x);
            // Positive density bends with the rising sine, while negative density uses 1 - cos,
            // which stays small near zero.
            const double bend = density_ > 0.0 ? math::sin(r0) : 1.0 - math::cos(r0);
            // The bend is added with the sign of x, so the curve stays odd.
            x = x > 0.0 ? x * (1.0 - blend_) + bend * blend_ : x * (1.0 - blend_) - bend * blend_;
            if (output_ < 1.0) x *= output_;
            if (wet_ < 1.0) x = dry_sample * dry_ + x * wet_;
            *samples[ch] = x;
        }
    });
}

// ---- PurestDrive ---------------------------------------------------------------------------

void PurestDrive::begin(const Params& params, double) { intensity_ = params[0]; }

bool PurestDrive::run(std::span<float> left, std::span<float> right) {
    return run_dithered(left, right, dither_, [this](double& l, double& r) {
        double* samples[2] = {&l, &r};
        for (int ch = 0; ch < 2; ++ch) {
            const double x = *samples[ch];
            const double s = math::sin(x);
            // Agreement between consecutive sines sets the drive, e.g. two sines of 0.5 at
            // intensity 1 give apply 0.5, while sines of opposite sign nearly cancel it.
            const double apply = magnitude(previous_sine_[ch] + s) * 0.5 * intensity_;
            *samples[ch] = apply * s + (1.0 - apply) * x;
            previous_sine_[ch] = s;
        }
    });
}

// ---- Tube2 ---------------------------------------------------------------------------------

void Tube2::begin(const Params& params, double sample_rate) {
    rate_scale_ = scheme::rate_scale(sample_rate);
    input_pad_ = params[0];
    // Parameters are finite and within 0..1, so the truncation stays in 1..10.
    power_factor_ = std::int32_t((1.0 - double(params[1])) * 9.0 + 1.0);
    asymmetry_pad_ = power_factor_;
    // For power_factor_ 1 these give a gain scaling of 0.5 and an output scaling of 2; for 10 they
    // give about 0.091 and 1.1.
    gain_scaling_ = 1.0 / (power_factor_ + 1.0);
    output_scaling_ = 1.0 + 1.0 / power_factor_;
}

double Tube2::step(int ch, double x) {
    const bool averaging = rate_scale_ > 1.9;  // high rates average pairs of samples
    if (input_pad_ < 1.0) x *= input_pad_;
    if (averaging) {
        const double before = x;
        // At high rates the input is averaged with the previous raw input before shaping.
        x = (x + pre_average_[ch]) * 0.5;
        pre_average_[ch] = before;
    }

    x = clamp_symmetric(x, 1.0);
    x /= asymmetry_pad_;
    // The sign test chooses which square root to take, so the root's argument is never negative.
    const double sharpen = x < 0.0 ? 1.0 + std::sqrt(-x) : 1.0 - std::sqrt(x);
    x = magnitude(x) * x * sharpen * -0.25 + x;
    x *= asymmetry_pad_;

    double factor = x;
    // After the loop factor holds x to the power power_factor_ + 1.
    for (std::int32_t i = 0; i < power_factor_; ++i) factor *= x;
    // For odd powers the even result would lose its sign, so one factor of x is swapped for |x|
    // and the subtracted term keeps the sign of x.
    if ((power_factor_ % 2 == 1) && power_factor_ > 0 && x != 0.0) factor = (factor / x) * magnitude(x);
    // For example, power_factor_ 1 and x 0.5 give factor 0.25 and a result of (0.5 - 0.125) × 2 =
    // 0.75.
    x = (x - factor * gain_scaling_) * output_scaling_;

    double v = x;
    if (averaging) {
        v = (x + post_average_[ch]) * 0.5;
        post_average_[ch] = x;
    }

    // slew is the previous value minus the current one; it is mapped to 1 ± √|slew| / 2 and shapes
    // how strongly y is compressed on each side.
    double slew = hysteresis_[ch] - v;
    double y = averaging ? (hysteresis_[ch] + v) * 0.5 : v;
    hysteresis_[ch] = v;
    slew = slew > 0.0 ? 1.0 + std::sqrt(slew) * 0.5 : 1.0 - std::sqrt(-slew) * 0.5;
    y = y - magnitude(y) * y * slew * gain_scaling_;

    // A fixed ceiling at 0.52, scaled so it lands on full scale.
    return clamp_symmetric(y, 0.52) * 1.923076923076923;
}

bool Tube2::run(std::span<float> left, std::span<float> right) {
    return run_dithered(left, right, dither_, [this](double& l, double& r) {
        l = step(0, l);
        r = step(1, r);
    });
}

// ---- Mackity -------------------------------------------------------------------------------

void Mackity::begin(const Params& params, double sample_rate) {
    const double s = scheme::rate_scale(sample_rate);
    // The trim is squared after scaling, e.g. params[0] 0.1 gives 1 and 0.5 gives 25.
    const double trim = double(params[0]) * 10.0;
    input_trim_ = trim * trim;
    output_pad_ = params[1];
    // Both high-pass amounts are divided by the rate scale.
    first_amount_ = 0.001860867 / s;
    second_amount_ = 0.000287496 / s;
    // Both low-passes share this corner as a fraction of the sample rate, with different second
    // arguments.
    const double f = 19160.0 / sample_rate;
    lowpass_a_.design(f, 0.431684981684982);
    lowpass_b_.design(f, 1.1582298);
}

bool Mackity::run(std::span<float> left, std::span<float> right) {
    return run_dithered(left, right, dither_, [this](double& l, double& r) {
        double* samples[2] = {&l, &r};
        for (int ch = 0; ch < 2; ++ch) {
            double x = mackity_highpass(highpass_first_[ch], first_amount_, *samples[ch]);
            if (input_trim_ != 1.0) x *= input_trim_;
            x = lowpass_a_.step(ch, x);
            x = clamp_symmetric(x, 1.0);
            // After the clamp to ±1 the quintic term tops out at 1 - 0.1768 = 0.8232.
            x -= math::pow(x, 5.0) * 0.1768;
            x = lowpass_b_.step(ch, x);
            x = mackity_highpass(highpass_second_[ch], second_amount_, x);
            if (output_pad_ != 1.0) x *= output_pad_;
            *samples[ch] = x;
        }
    });
}

// Each factory returns a kernel in its default state, ready for begin.
std::unique_ptr<Kernel> make_density() { return std::make_unique<Density>(); }
std::unique_ptr<Kernel> make_purest_drive() { return std::make_unique<PurestDrive>(); }
std::unique_ptr<Kernel> make_tube2() { return std::make_unique<Tube2>(); }
std::unique_ptr<Kernel> make_mackity() { return std::make_unique<Mackity>(); }

}  // namespace orvella::airwindows::kernels
