/*
 * Three stereo tone kernels, each a per-sample lambda run through run_dithered. Air3 builds
 * differences of its four stored past values and the current input into a term o, splits the
 * signal into a two-sample average and the rest, and scales each part. Capacitor2 glides its
 * low-pass, high-pass and wet values toward the targets begin sets, then runs high-pass and
 * low-pass poles whose coefficients shrink or grow with input level, using pole 0 every sample and
 * two more picked by a six-step rotation. Baxandall2 keeps two filter sets per channel used on
 * alternate samples, boosting or cutting above a treble corner and below a bass corner.
 */
#include "filter_tone.h"

#include <cmath>
#include <memory>

#include "kernels.h"
#include "orvella/airwindows/math.h"
#include "stereo_loop.h"

namespace orvella::airwindows::kernels {

// ---- Air3 ----------------------------------------------------------------------------------

void Air3::begin(const Params& params, double sample_rate) {
    rate_scale_ = scheme::rate_scale(sample_rate);
    const double air = double(params[0]) * 2.0;
    // Above 1 the air control rises steeply, e.g. air 1.5 at rate scale 1 gives 1.5⁴ ≈ 5.06; at 1
    // or below it stays linear.
    air_factor_ = air > 1.0 ? math::pow(air, 3.0 + std::sqrt(rate_scale_)) : air;
    ground_factor_ = double(params[1]) * 2.0;
}

bool Air3::run(std::span<float> left, std::span<float> right) {
    // At rate scale 1 this gives k 0.44 and a gain limit of 0.3.
    const double k = rate_scale_ * -0.017 + 0.457;
    const double gain_limit = 0.3 * std::sqrt(rate_scale_);
    return run_dithered(left, right, dither_, [&](double& l, double& r) {
        double* samples[2] = {&l, &r};
        for (int ch = 0; ch < 2; ++ch) {
            Channel& c = channel_[ch];
            const double x = *samples[ch];
            // Slopes, accelerations and third differences run across the four stored values and
            // the current input, newest last.
            c.slope4 = c.previous4 - c.previous3;
            c.slope3 = c.previous3 - c.previous2;
            c.slope2 = c.previous2 - c.previous1;
            c.slope1 = c.previous1 - x;
            c.acceleration3 = c.slope4 - c.slope3;
            c.acceleration2 = c.slope3 - c.slope2;
            c.acceleration1 = c.slope2 - c.slope1;
            c.second2 = c.acceleration3 - c.acceleration2;
            c.second1 = c.acceleration2 - c.acceleration1;
            const double o = ((c.slope3 + c.previous1) + c.second2) - (c.second2 + c.second1) * 0.5;
            c.air_output = -o;
            const double g = (o * 0.5 - x * k) + x;
            // t averages the current and previous g, and x - t is the rest, so with both factors
            // at 1 the output is exactly x.
            const double t = (c.ground_average + g) * 0.5;
            c.ground_average = g;
            *samples[ch] = t * ground_factor_ + (x - t) * air_factor_;
            const double gain = magnitude(x + o) * 0.5 + c.air_gain * 0.5;
            // The air gain follows |x + o| with a one-pole average capped at the gain limit.
            c.air_gain = gain < gain_limit ? gain : gain_limit;
            c.previous4 = c.previous3;
            c.previous3 = c.previous2;
            c.previous2 = c.previous1;
            // The stored history is partly corrected by o, so the next sample's differences act on
            // that corrected history rather than the raw input.
            c.previous1 = x - o * c.air_gain;
        }
    });
}

// ---- Capacitor2 ----------------------------------------------------------------------------

namespace {

// Glide speed for a control that moved by |last - target|: 300 while unchanged, faster the
// larger the move.
double glide_speed(double last, double target) { return 300.0 / (magnitude(last - target) + 1.0); }

// For example, value 0, speed 300 and target 1 move to 1/301 in one step.
double glide(double value, double speed, double target) { return (value * speed + target) / (speed + 1.0); }

// The two further poles (by index into the six) each rotation step uses after poles 1.
constexpr int kRotation[6][2] = {{1, 3}, {2, 4}, {1, 5}, {2, 3}, {1, 4}, {2, 5}};

}  // namespace

void Capacitor2::begin(const Params& params, double) {
    const double lowpass = params[0];
    const double highpass = params[1];
    // The targets are squared, so the controls act more finely near zero.
    lowpass_target_ = lowpass * lowpass;
    highpass_target_ = highpass * highpass;
    // Non-linearity spans 1..7, e.g. params[2] = 1 gives 1 and trim 1.5, and params[2] = 0 gives 7
    // and trim about 0.784.
    non_linearity_ = 1.0 + (1.0 - double(params[2])) * 6.0;
    trim_ = 1.5 / math::cbrt(non_linearity_);
    wet_target_ = params[3];
    // Speeds come from how far each target moved since the previous begin, e.g. unchanged gives
    // 300 and a move of 1 gives 150.
    lowpass_speed_ = glide_speed(last_lowpass_target_, lowpass_target_);
    highpass_speed_ = glide_speed(last_highpass_target_, highpass_target_);
    wet_speed_ = glide_speed(last_wet_target_, wet_target_);
    // The new targets are stored only after the speeds are computed, so the next begin measures
    // against them.
    last_lowpass_target_ = lowpass_target_;
    last_highpass_target_ = highpass_target_;
    last_wet_target_ = wet_target_;
}

double Capacitor2::filter(Poles& poles, double x) {
    // The level-dependent part of the coefficients: louder positive samples close the poles.
    const double d = magnitude(2.0 - (non_linearity_ + x) / non_linearity_);
    const double hp = highpass_base_ * d;
    const double lp = lowpass_base_ * d;
    const double hp_keep = 1.0 - hp;
    const double lp_keep = 1.0 - lp;
    auto highpass_pole = [&](double& state) {
        state = x * hp + state * hp_keep;
        // The high-pass leaves the input minus its state, and the low-pass below then replaces x
        // with its own state.
        x -= state;
    };
    auto lowpass_pole = [&](double& state) {
        state = state * lp_keep + x * lp;
        x = state;
    };
    highpass_pole(poles.highpass[0]);
    lowpass_pole(poles.lowpass[0]);
    // Poles 1 and 2 alternate each step and poles 3, 4 and 5 each run twice in six steps.
    for (const int pole : kRotation[counter_]) {
        highpass_pole(poles.highpass[pole]);
        lowpass_pole(poles.lowpass[pole]);
    }
    return x;
}

bool Capacitor2::run(std::span<float> left, std::span<float> right) {
    return run_dithered(left, right, dither_, [this](double& l, double& r) {
        lowpass_base_ = glide(lowpass_base_, lowpass_speed_, lowpass_target_);
        highpass_base_ = glide(highpass_base_, highpass_speed_, highpass_target_);
        wet_ = glide(wet_, wet_speed_, wet_target_);
        // The rotation index is advanced once per sample, before filtering, and shared by both
        // channels.
        if (++counter_ == 6) counter_ = 0;
        double* samples[2] = {&l, &r};
        for (int ch = 0; ch < 2; ++ch) {
            const double dry = *samples[ch];
            const double x = filter(poles_[ch], dry);
            *samples[ch] = x * trim_ * wet_ + dry * (1.0 - wet_);
        }
    });
}

// ---- Baxandall2 ----------------------------------------------------------------------------

void Baxandall2::begin(const Params& params, double sample_rate) {
    // Both controls map 0..1 to -24..+24 dB, e.g. 0.625 gives +6 dB and a gain of about 1.995.
    const double treble_db = double(params[0]) * 48.0 - 24.0;
    const double bass_db = double(params[1]) * 48.0 - 24.0;
    treble_gain_ = math::pow(10.0, treble_db / 20.0);
    bass_gain_ = math::pow(10.0, bass_db / 20.0);
    // Treble turns the corner up as it boosts; bass turns it down.
    double treble_frequency = treble_gain_ * 4410.0 / sample_rate;
    // At 0 dB and 44.1 kHz the treble corner is 0.1 and the bass corner 0.2 of the sample rate.
    double bass_frequency = math::pow(10.0, bass_db / -20.0) * 8820.0 / sample_rate;
    // Both corners are capped at 0.45, below half the sample rate.
    if (treble_frequency > 0.45) treble_frequency = 0.45;
    if (bass_frequency > 0.45) bass_frequency = 0.45;
    for (int ch = 0; ch < 2; ++ch) {
        for (int set = 0; set < 2; ++set) {
            // Both sets get the same design, so each keeps its own state and runs on every other
            // sample.
            treble_[ch][set].design(treble_frequency, 0.4);
            bass_[ch][set].design(bass_frequency, 0.2);
        }
    }
}

bool Baxandall2::run(std::span<float> left, std::span<float> right) {
    return run_dithered(left, right, dither_, [this](double& l, double& r) {
        const int set = use_set_a_ ? 0 : 1;
        double* samples[2] = {&l, &r};
        for (int ch = 0; ch < 2; ++ch) {
            const double x = *samples[ch];
            const double t = treble_[ch][set].step(x);
            const double b = bass_[ch][set].step(x);
            *samples[ch] = (x - t) * treble_gain_ + b * bass_gain_;
        }
        // The set flips once per sample, after both channels.
        use_set_a_ = !use_set_a_;
    });
}

// Each factory returns a kernel in its default state, ready for begin.
std::unique_ptr<Kernel> make_air3() { return std::make_unique<Air3>(); }
std::unique_ptr<Kernel> make_capacitor2() { return std::make_unique<Capacitor2>(); }
std::unique_ptr<Kernel> make_baxandall2() { return std::make_unique<Baxandall2>(); }

}  // namespace orvella::airwindows::kernels
