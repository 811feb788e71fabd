#pragma once

// Console kernels: a channel strip (sine saturation) and a summing bus (arcsine saturation),
// each with a 20 kHz low-pass and a fader gain that glides to its target.

#include <cstdint>
#include <span>

#include "lowpass_biquad.h"
#include "orvella/airwindows/kernel.h"
#include "orvella/airwindows/kernel_scheme.h"

namespace orvella::airwindows::kernels {

// The gain glide both console kernels share. A negative chase marks a gain never set, so the
// first control block starts at the target without a fade.
struct GainChase {
    double chase = -1.0;
    double speed = 64.0;
    double target = 0.0;

    // Once per control block, after the target is written.
    void begin() {
        if (chase != target) speed *= 2.0;
        if (speed > 128.0) speed = 128.0;
        if (chase < 0.0) chase = target;
    }

    // Once per sample.
    void step() {
        const double decayed = speed * 0.9999 - 0.01;
        speed = decayed > 64.0 ? decayed : 64.0;
        chase = (chase * speed + target) / (speed + 1.0);
    }
};

class Console7Channel final : public Kernel {
public:
    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = Console7Channel(); }

    const GainChase& gain() const { return gain_; }
    const StereoLowpassDF1& lowpass() const { return lowpass_; }

private:
    GainChase gain_;
    StereoLowpassDF1 lowpass_;
    scheme::DitherWords dither_;
};

class Console7Buss final : public Kernel {
public:
    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = Console7Buss(); }

    const GainChase& gain() const { return gain_; }

private:
    GainChase gain_;
    StereoLowpassDF1 before_;  // ahead of the saturation
    StereoLowpassDF1 after_;   // behind it
    scheme::DitherWords dither_;
};

}  // namespace orvella::airwindows::kernels
