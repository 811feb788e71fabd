#pragma once

// Drive and tube kernels: sine density with a high-pass ahead of it, a drive that follows the
// previous sample, an asymmetric tube stage, and a console-input drive.

#include <cstdint>
#include <span>

#include "lowpass_biquad.h"
#include "orvella/airwindows/kernel.h"
#include "orvella/airwindows/kernel_scheme.h"

namespace orvella::airwindows::kernels {

class Density final : public Kernel {
public:
    // Largest high-pass amount the alternating one-pole can take and stay stable: with the
    // amount a the pole sits at 1 - a, so beyond 2 it grows without bound. The uncapped amount
    // highpass^3 / rate-scale passes 1.9 only below about 23.2 kHz.
    static constexpr double kMaxHighpassAmount = 1.9;

    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = Density(); }

    double highpass_amount() const { return highpass_amount_; }
    double density() const { return density_; }
    double blend() const { return blend_; }

private:
    double highpass_a_[2] = {0.0, 0.0};
    double highpass_b_[2] = {0.0, 0.0};
    double density_ = 0.0;
    double highpass_amount_ = 0.0;
    double output_ = 1.0;
    double wet_ = 1.0;
    double dry_ = 0.0;
    double blend_ = 0.0;
    bool use_set_a_ = true;
    scheme::DitherWords dither_;
};

class PurestDrive final : public Kernel {
public:
    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = PurestDrive(); }

private:
    double previous_sine_[2] = {0.0, 0.0};
    double intensity_ = 0.0;
    scheme::DitherWords dither_;
};

class Tube2 final : public Kernel {
public:
    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = Tube2(); }

    int power_factor() const { return power_factor_; }

private:
    double step(int ch, double x);

    double pre_average_[2] = {0.0, 0.0};
    double post_average_[2] = {0.0, 0.0};
    double hysteresis_[2] = {0.0, 0.0};
    double rate_scale_ = 1.0;
    double input_pad_ = 1.0;
    double asymmetry_pad_ = 1.0;
    double gain_scaling_ = 0.5;
    double output_scaling_ = 2.0;
    std::int32_t power_factor_ = 1;
    scheme::DitherWords dither_;
};

class Mackity final : public Kernel {
public:
    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = Mackity(); }

    double input_trim() const { return input_trim_; }

private:
    double highpass_first_[2] = {0.0, 0.0};
    double highpass_second_[2] = {0.0, 0.0};
    StereoLowpassDF1 lowpass_a_;
    StereoLowpassDF1 lowpass_b_;
    double input_trim_ = 1.0;
    double output_pad_ = 1.0;
    double first_amount_ = 0.0;
    double second_amount_ = 0.0;
    scheme::DitherWords dither_;
};

}  // namespace orvella::airwindows::kernels
