#pragma once

// The spectral step of the stretcher: one analysed frame in, the transposed frame out. Peaks
// are found on the magnitude spectrum; each owns the bins between the valleys on either side of
// it; its frequency is measured from the phase advance since the previous frame; its region is
// moved to the transposed position, rotated by one phase that continues the partial's output
// phase from the previous frame (identity phase locking). An optional spectral envelope keeps or
// shifts the formants.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "real_fft.h"
#include "spectral_envelope.h"

namespace orvella::stretch {

struct FrameSettings {
    double ratio = 1.0;            // frequency ratio of the transposition
    double tonality_limit = 0.0;   // cycles per sample; <= 0: every partial is tonal
    double formant_ratio = 1.0;    // extra formant shift
    bool compensate = false;       // formants stay in place despite the transposition
    double formant_base = 0.0;     // cycles per sample; 0: estimated

    // No transformation at all: the frame's share of the output is the input itself.
    bool identity() const { return ratio == 1.0 && formant_ratio == 1.0; }
    bool formants_change() const { return formant_ratio != 1.0 || (compensate && ratio != 1.0); }
};

// What one channel carries from frame to frame.
struct FrameState {
    void allocate(std::size_t bins);
    void clear();

    std::vector<float> previous_real, previous_imag;  // last analysed spectrum
    std::vector<double> previous_phase;  // output phase of the region each bin belonged to
    std::vector<double> next_phase;
    std::vector<std::uint8_t> previous_owned, next_owned;  // the bin lay in a tonal region
    bool previous_valid = false;  // the previous frame was analysed (not skipped as identity)
    double previous_ratio = 1.0;  // the transposition the previous frame was made with
};

class FrameShifter {
public:
    // bins of a transform of fft_size samples, frames `interval` samples apart. Allocates.
    void configure(std::size_t fft_size, std::size_t interval);

    // Transposes the spectrum (re, im) into (out_re, out_im), all of bins() values, and moves
    // the channel's state on by one frame. frame_time: the input position of this frame (any
    // fixed origin), which keeps moved noise coherent from frame to frame. The transform that
    // made the spectrum lends its table of turns.
    void shift(FrameState& state, std::span<const float> re, std::span<const float> im, std::span<float> out_re,
               std::span<float> out_im, const FrameSettings& settings, std::size_t frame_time, const RealFft& fft);

private:
    struct Peak {
        std::size_t bin, low, high;  // region low..high inclusive
    };
    void find_peaks(std::span<const float> re, std::span<const float> im);

    std::size_t fft_size_ = 0;
    std::size_t bins_ = 0;
    double interval_ = 0.0;
    std::vector<float> power_;
    std::vector<Peak> peaks_;
    std::vector<float> magnitude_;
    SpectralEnvelope envelope_;
};

}  // namespace orvella::stretch
