#pragma once

// Spatial kernels: a distance placer (offset, a cascade of slew limiters against the recent
// input, a two-pole smoother) and a large feedback-delay-network reverb.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "orvella/airwindows/kernel.h"
#include "orvella/airwindows/kernel_scheme.h"

namespace orvella::airwindows::kernels {

class Distance2 final : public Kernel {
public:
    static constexpr int kStages = 13;

    Distance2();

    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = Distance2(); }

    double soft_slew() const { return soft_slew_; }
    double offset_scale() const { return offset_scale_; }
    double level_correction() const { return level_correction_; }
    double threshold(int k) const { return threshold_[k]; }

private:
    struct Channel {
        double history[kStages] = {};  // history[0] is the most recent input
        double older = 0.0;
        double newer = 0.0;
    };

    double step(Channel& c, double x) const;

    static const double kBaseThresholds[kStages];

    Channel channel_[2];
    double threshold_[kStages];
    double soft_slew_ = 1.0;
    double first_weight_ = 0.0;
    double second_weight_ = 0.0;
    double offset_scale_ = 0.0;
    double level_correction_ = 1.0;
    double wet_ = 1.0;
    scheme::DitherWords dither_;
};

// The reverb's thirteen delay buffers of one channel, zero-filled at construction and never
// resized: three blocks of four lines and the pre-delay.
struct GalacticLines {
    static constexpr std::size_t kCount = 13;
    static constexpr std::size_t kPreDelay = 12;
    static constexpr std::size_t kLengths[kCount] = {6480, 3660, 1720, 680,  9700, 6000, 2320,
                                                     940,  15220, 8460, 4540, 3200, 3111};

    static GalacticLines create();
    void clear();

    std::unique_ptr<double[]> line[kCount];
};

class Galactic final : public Kernel {
public:
    static constexpr int kNetworkLines = 12;

    Galactic();

    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    // Clears the buffers in place: nothing is reallocated.
    void reset() override;

    std::int32_t cycle_end() const { return s_.cycle_end; }
    std::int32_t line_length(int index) const { return s_.length[index]; }
    double wet() const { return s_.wet; }
    double lowpass_amount() const { return s_.lowpass; }
    // The values the output filter reads between two network steps, r0..r6 of a channel.
    double reference(int ch, int index) const { return s_.channel[ch].reference[index]; }

private:
    struct Channel {
        double feedback[4] = {};
        double input_filter = 0.0;
        double output_filter = 0.0;
        double reference[7] = {};
    };

    // Everything but the buffers, so reset can restore it in one assignment.
    struct State {
        Channel channel[2];
        double phase = 3.0;
        double speed = 429496.7295;
        std::int32_t counter[kNetworkLines] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        double regeneration = 0.0;
        double attenuation = 0.0;
        double lowpass = 0.0;
        double drift = 0.0;
        double wet = 1.0;
        std::int32_t length[kNetworkLines] = {};
        std::int32_t predelay_counter = 1;
        std::int32_t cycle = 0;
        scheme::DitherWords dither;
        std::int32_t cycle_end = 1;
        std::int32_t predelay_length = 1;
    };

    void network_step(double in_left, double in_right);

    GalacticLines lines_[2];
    State s_;
};

}  // namespace orvella::airwindows::kernels
