#pragma once

// Filter and tone kernels: an air band split by a short polynomial predictor, three-pole
// low-pass and high-pass filters on a rotating pole schedule, and a treble/bass tone stack.

#include <cstdint>
#include <span>

#include "lowpass_biquad.h"
#include "orvella/airwindows/kernel.h"
#include "orvella/airwindows/kernel_scheme.h"

namespace orvella::airwindows::kernels {

class Air3 final : public Kernel {
public:
    // One channel's predictor: the four previous air values, the ground average and the air gain
    // carry over between samples; the rest hold the latest intermediate values.
    struct Channel {
        double previous1 = 0.0, slope1 = 0.0, acceleration1 = 0.0, second1 = 0.0;
        double previous2 = 0.0, slope2 = 0.0, acceleration2 = 0.0, second2 = 0.0;
        double previous3 = 0.0, slope3 = 0.0, acceleration3 = 0.0;
        double previous4 = 0.0, slope4 = 0.0;
        double ground_average = 0.0, air_output = 0.0, air_gain = 0.0;
    };

    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = Air3(); }

    double air_factor() const { return air_factor_; }
    double ground_factor() const { return ground_factor_; }
    const Channel& channel(int ch) const { return channel_[ch]; }

private:
    Channel channel_[2];
    double rate_scale_ = 1.0;
    double air_factor_ = 1.0;
    double ground_factor_ = 1.0;
    scheme::DitherWords dither_;
};

class Capacitor2 final : public Kernel {
public:
    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = Capacitor2(); }

    std::int32_t counter() const { return counter_; }
    double lowpass_base() const { return lowpass_base_; }
    double highpass_base() const { return highpass_base_; }
    double wet() const { return wet_; }
    double trim() const { return trim_; }
    double lowpass_speed() const { return lowpass_speed_; }

private:
    struct Poles {
        double highpass[6] = {};
        double lowpass[6] = {};
    };

    double filter(Poles& poles, double x);

    Poles poles_[2];
    double lowpass_target_ = 0.0;
    double highpass_target_ = 0.0;
    double wet_target_ = 0.0;
    double lowpass_base_ = 1.0;
    double highpass_base_ = 0.0;
    double wet_ = 1.0;
    double last_lowpass_target_ = 1000.0;
    double last_highpass_target_ = 1000.0;
    double last_wet_target_ = 1000.0;
    double non_linearity_ = 1.0;
    double trim_ = 1.5;
    double lowpass_speed_ = 300.0;
    double highpass_speed_ = 300.0;
    double wet_speed_ = 300.0;
    std::int32_t counter_ = 0;
    scheme::DitherWords dither_;
};

class Baxandall2 final : public Kernel {
public:
    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = Baxandall2(); }

    double treble_gain() const { return treble_gain_; }
    double bass_gain() const { return bass_gain_; }
    const LowpassTDF2& treble_filter() const { return treble_[0][0]; }
    const LowpassTDF2& bass_filter() const { return bass_[0][0]; }

private:
    // [channel][set]: set A (index 0) and set B (index 1) alternate sample by sample.
    LowpassTDF2 treble_[2][2];
    LowpassTDF2 bass_[2][2];
    double treble_gain_ = 1.0;
    double bass_gain_ = 1.0;
    bool use_set_a_ = false;
    scheme::DitherWords dither_;
};

}  // namespace orvella::airwindows::kernels
