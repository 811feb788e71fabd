#pragma once

// A compressor with a sine-release gate, a safety clipper that softens the samples around a
// clip, and a transformer-coupling colour.

#include <cstddef>
#include <cstdint>
#include <span>

#include "orvella/airwindows/kernel.h"
#include "orvella/airwindows/kernel_scheme.h"

namespace orvella::airwindows::kernels {

class Pop3 final : public Kernel {
public:
    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = Pop3(); }

    double gate_level() const { return gate_level_; }
    double gate_sustain() const { return gate_sustain_; }
    double compressor_level(int ch) const { return compressor_level_[ch]; }

private:
    double compressor_level_[2] = {1.0, 1.0};
    double gate_level_ = 1.0;
    double threshold_ = 1.0;
    double ratio_ = 0.0;
    double attack_ = 0.0;
    double release_ = 0.0;
    double gate_threshold_ = 0.0;
    double gate_ratio_ = 0.0;
    double gate_sustain_ = 0.0;
    double gate_release_ = 0.0;
    scheme::DitherWords dither_;
};

// Keeps only the input and output guards of the common scheme: no dither, so silence stays
// exact zeros. Its output lags the input by one sample, which the processor does not report
// as latency.
class ClipOnly2 final : public Kernel {
public:
    static constexpr std::size_t kBufferSize = 16;

    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = ClipOnly2(); }

    std::size_t spacing() const { return spacing_; }

private:
    struct Channel {
        double last = 0.0;
        double buffer[kBufferSize] = {};
        bool was_positive_clip = false;
        bool was_negative_clip = false;
    };

    double step(Channel& c, float x) const;

    std::size_t spacing_ = 1;
    Channel channel_[2];
};

class Interstage final : public Kernel {
public:
    static constexpr double kSlewLimit = 0.381966011250105;

    void begin(const Params& params, double sample_rate) override;
    bool run(std::span<float> left, std::span<float> right) override;
    void reset() override { *this = Interstage(); }

    double first_amount() const { return first_amount_; }

private:
    struct Channel {
        double pole[6] = {};
        double last = 0.0;
    };

    Channel channel_[2];
    double first_amount_ = 0.0;
    double pole_amount_ = 0.0;
    bool flag_ = true;
    scheme::DitherWords dither_;
};

}  // namespace orvella::airwindows::kernels
