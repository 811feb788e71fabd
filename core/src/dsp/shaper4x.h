#pragma once

// A stereo waveshaper that runs its curve at four times the sample rate. The harmonics a curve
// creates would fold back below the Nyquist frequency at the base rate; up-sampling first and
// filtering again before coming down keeps most of them out. The curve is a lookup table, so no
// transcendental function runs per sample.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvella::dsp {

class Shaper4x {
public:
    // One low-pass section of the up- and down-sampling filters, normalised (a0 divided out).
    struct Section {
        double b0 = 0.0;
        double b1 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
    };
    static constexpr std::size_t kSections = 4;
    static constexpr std::size_t kChannels = 2;

    // The transfer curve, filled by the owner before use: entry 0 is the output for input -1,
    // the last entry the output for input +1, evenly spaced in between.
    std::vector<float> table;

    // Designs the filters for this rate and starts both channels from silence.
    void prepare(double sample_rate);
    // Zeroes both channels' filter history; the design and the table stay.
    void reset();
    // One output sample for one input sample of channel 0 or 1. Does nothing useful before
    // prepare (the filters are all zero until then) and never returns a non-finite value.
    float process(std::size_t channel, float x);

    const std::array<Section, kSections>& sections() const { return sections_; }

private:
    // Direct-form-I history of one section.
    struct History {
        double x1 = 0.0;
        double x2 = 0.0;
        double y1 = 0.0;
        double y2 = 0.0;
    };
    struct ChannelState {
        std::array<History, kSections> up{};
        std::array<History, kSections> down{};
    };

    // Runs one sample through the four sections with one history per section.
    float run_chain(std::array<History, kSections>& chain, float in) const;
    float lookup(float position) const;

    std::vector<ChannelState> states_;  // empty until prepare, then one per channel
    std::array<Section, kSections> sections_{};
};

// Overwrites every entry of table[0 .. count) with one curve family at a drive (0..1 in the
// distortion insert), normalised so that its largest magnitude is 1:
//   1 hard clip, 2 asymmetric soft clip, 3 fold, 0 and anything else tanh.
void fill_distortion_curve(float* table, std::size_t count, std::uint8_t mode, double drive);

}  // namespace orvella::dsp
