/*
 * Two stereo console stages, each running a per-sample lambda through run_dithered. The channel
 * stage low-passes near 20 kHz, glides its fader gain, drives a sine-based curve with the cube of
 * that gain and divides by the gain once afterwards. The bus stage low-passes, scales by the
 * square root of the gain, applies an arcsine-based curve, low-passes again and scales by the root
 * once more. begin writes the gain target, starts the glide through GainChase::begin and designs
 * the filters from the sample rate, so it comes before run in each control block.
 */
#include "console.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "kernels.h"
#include "orvella/airwindows/math.h"
#include "stereo_loop.h"

namespace orvella::airwindows::kernels {

namespace {

constexpr double kSqrtGoldenRatio = 1.272019649514069;
constexpr double kGoldenRatio = 1.618033988749895;
constexpr double kInverseGolden = 0.6180339887498949;
constexpr double kInverseGoldenSquared = 0.381966011250105;
constexpr double kConsoleCorner = 20000.0;  // Hz

// sin(x|x|)/|x| mixed with sin(x): a saturation that is odd and close to x for small x.
double channel_saturation(double x) {
    const double a = magnitude(x);
    // At zero the divisor becomes 1, so the first term is sin(0)/1 = 0 instead of 0/0; the weights
    // 0.8 and 0.2 sum to 1, so the curve is close to x for small inputs.
    const double d = x == 0.0 ? 1.0 : a;
    return (math::sin(x * a) / d) * 0.8 + math::sin(x) * 0.2;
}

// The arcsine counterpart of the bus, weighted by the golden ratio.
double buss_saturation(double x) {
    const double a = magnitude(x);
    const double d = x == 0.0 ? 1.0 : a;
    // Console7Buss::run clamps its input to ±1 before calling this, which keeps both asin
    // arguments inside their -1..1 domain; the two weights also sum to 1.
    return (math::asin(x * a) / d) * kInverseGolden + math::asin(x) * kInverseGoldenSquared;
}

}  // namespace

void Console7Channel::begin(const Params& params, double sample_rate) {
    // For example, params[0] = 0.5 gives a target of about 0.636.
    gain_.target = double(params[0]) * kSqrtGoldenRatio;
    gain_.begin();
    // The corner is passed as a fraction of the sample rate, e.g. 20000 / 44100 ≈ 0.4535.
    lowpass_.design(kConsoleCorner / sample_rate, kGoldenRatio);
}

bool Console7Channel::run(std::span<float> left, std::span<float> right) {
    return run_dithered(left, right, dither_, [this](double& l, double& r) {
        l = lowpass_.step(0, l);
        r = lowpass_.step(1, r);
        // The glide advances one step per sample before its value is read, so both channels see
        // the same gain.
        gain_.step();
        const double g = gain_.chase;
        if (g != 1.0) {
            // Driving by g³ and later dividing by g leaves a small-signal gain of g², e.g. g = 0.5
            // drives the curve by 0.125 and ends at 0.25 overall.
            const double cube = math::pow(g, 3.0);
            l *= cube;
            r *= cube;
        }
        l = channel_saturation(clamp_symmetric(l, 1.097));
        r = channel_saturation(clamp_symmetric(r, 1.097));
        // The division is skipped at zero gain to avoid dividing by zero, and at unity because it
        // would change nothing.
        if (g != 1.0 && g != 0.0) {
            l /= g;
            r /= g;
        }
    });
}

void Console7Buss::begin(const Params& params, double sample_rate) {
    gain_.target = double(params[0]) * 1.03;
    gain_.begin();
    const double f = kConsoleCorner / sample_rate;
    before_.design(f, kInverseGolden);
    after_.design(f, 0.5);
}

bool Console7Buss::run(std::span<float> left, std::span<float> right) {
    return run_dithered(left, right, dither_, [this](double& l, double& r) {
        double x[2] = {before_.step(0, l), before_.step(1, r)};
        gain_.step();
        const double g = gain_.chase;
        // The root is applied before the curve and again after the second filter, so small signals
        // come out scaled by g as a whole.
        const double root = std::sqrt(g);
        for (int ch = 0; ch < 2; ++ch) {
            double v = x[ch];
            if (g != 1.0) v *= root;
            v = buss_saturation(clamp_symmetric(v, 1.0));
            v = after_.step(ch, v);
            if (g != 1.0) v *= root;
            x[ch] = v;
        }
        l = x[0];
        r = x[1];
    });
}

// Each factory returns a kernel in its default state; targets and filters are set by the next
// begin.
std::unique_ptr<Kernel> make_console7_channel() { return std::make_unique<Console7Channel>(); }
std::unique_ptr<Kernel> make_console7_buss() { return std::make_unique<Console7Buss>(); }

}  // namespace orvella::airwindows::kernels
