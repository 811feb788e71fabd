/*
 * Runs the phase vocoder behind PitchShifter. tick collects one stereo sample per call, and each
 * time 128 have gathered, process_quantum appends them to each channel's input ring. After the
 * first 2048 samples, it calls hop once for every 512 new ones. hop transforms the newest windowed
 * frame and turns each bin's phase change into a frequency. It advances that bin's running phase
 * by the frequency times the ratio and adds the bin's magnitude at the nearest scaled bin. It then
 * transforms back and overlap-adds into the output ring. Each quantum reads and clears 128 samples
 * of that ring, one frame behind the writes.
 */
#include "dsp/pitch_shifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "dsp/js_fft.h"

namespace orvella::dsp {

namespace {

constexpr std::size_t kMask = PitchShifter::kRing - 1;
constexpr std::size_t kBins = PitchShifter::kFrame / 2;  // analysed bins 0..1023
// Reading starts one frame before ring position 0, where the first hop writes. That hop comes in
// the 16th quantum, and the 17th quantum reads from 14336 + 16 × 128, which wraps to 0.
constexpr std::size_t kReadStart = PitchShifter::kRing - PitchShifter::kFrame;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kBypassBelow = 0.05;  // semitones

// A periodic Hann window divided by sqrt(1.5): applied at analysis and again at synthesis, four
// frames a hop apart then add up to exactly unity gain.
std::vector<float> vocoder_window() {
    std::vector<float> w(PitchShifter::kFrame);
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(kTwoPi * double(i) / double(PitchShifter::kFrame));
        w[i] = static_cast<float>(hann / 1.224744871391589);
    }
    return w;
}

float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

// The running synthesis phase after one hop: a NaN restarts at 0, and a value grown past 1e6
// (where a float no longer resolves the phase) is folded back into 0..2pi.
float next_synthesis_phase(double advanced) {
    float v = static_cast<float>(advanced);
    if (std::isnan(v)) return 0.0f;
    if (std::fabs(v) > 1e6f) {
        const double d = v;
        v = static_cast<float>(d - std::floor(d / kTwoPi) * kTwoPi);
    }
    return v;
}

}  // namespace

PvChannel::PvChannel()
    : input_history(PitchShifter::kRing),
      output_accumulator(PitchShifter::kRing),
      previous_phase(PitchShifter::kFrame),
      synthesis_phase(PitchShifter::kFrame),
      analysis_real(PitchShifter::kFrame),
      analysis_imag(PitchShifter::kFrame),
      synthesis_real(PitchShifter::kFrame),
      synthesis_imag(PitchShifter::kFrame),
      output_read(kReadStart) {}

// Positions return to their constructed values, so the spacing between reads and writes, and with
// it the latency, is the same as after construction.
void PvChannel::reset() {
    std::fill(input_history.begin(), input_history.end(), 0.0f);
    std::fill(output_accumulator.begin(), output_accumulator.end(), 0.0f);
    std::fill(previous_phase.begin(), previous_phase.end(), 0.0f);
    std::fill(synthesis_phase.begin(), synthesis_phase.end(), 0.0f);
    input_write = 0;
    pending = 0;
    output_write = 0;
    output_read = kReadStart;
}

PitchShifter::PitchShifter(double semitones) : window_(vocoder_window()) { set_semitones(semitones); }

void PitchShifter::set_semitones(double semitones) {
    // Rounding the offset to float first means the ratio and the bypass test see the same value.
    const float offset = static_cast<float>(semitones);
    set_ratio(std::exp2(double(offset) / 12.0), std::fabs(offset) < kBypassBelow);
}

void PitchShifter::set_ratio(double ratio, bool bypass) {
    ratio_ = ratio;
    bypass_ = bypass;
}

void PitchShifter::reset() {
    left_.reset();
    right_.reset();
    in_left_.fill(0.0f);
    in_right_.fill(0.0f);
    out_left_.fill(0.0f);
    out_right_.fill(0.0f);
    position_ = 0;
}

std::pair<float, float> PitchShifter::tick(float left, float right) {
    // The returned pair comes from the previous quantum's output arrays, which are replaced only
    // once this quantum's 128th input is in.
    const std::pair<float, float> out{out_left_[position_], out_right_[position_]};
    in_left_[position_] = left;
    in_right_[position_] = right;
    if (++position_ == kQuantum) {
        position_ = 0;
        process_quantum(left_, in_left_, out_left_);
        process_quantum(right_, in_right_, out_right_);
    }
    return out;
}

void PitchShifter::process_quantum(PvChannel& ch, const std::array<float, kQuantum>& input,
                                   std::array<float, kQuantum>& output) {
    for (float x : input) {
        // A non-finite input enters the history as 0, so a single NaN cannot spread through the
        // bins of the frames that contain it.
        ch.input_history[ch.input_write] = finite_or_zero(x);
        ch.input_write = (ch.input_write + 1) & kMask;
    }
    ch.pending += kQuantum;
    if (bypass_) {
        // Bypass advances output_write and pending on the same hop schedule as shifting, so
        // turning bypass off finds the ring positions where the vocoder would have left them.
        while (ch.pending > kFrame - 1) {
            ch.output_write = (ch.output_write + kHop) & kMask;
            ch.pending -= kHop;
        }
        // The sample kLatency - 1 before the newest one, onwards: the same delay as shifting.
        const std::size_t first = (ch.input_write + kRing - kLatency) & kMask;
        for (std::size_t k = 0; k < kQuantum; ++k) {
            output[k] = ch.input_history[(first + k) & kMask];
            ch.output_accumulator[(ch.output_read + k) & kMask] = 0.0f;
        }
    } else {
        while (ch.pending > kFrame - 1) hop(ch);
        for (std::size_t k = 0; k < kQuantum; ++k) {
            float& slot = ch.output_accumulator[(ch.output_read + k) & kMask];
            output[k] = slot;
            // Each slot is cleared once read, so when writes come round the 16384-sample ring
            // again they add onto silence.
            slot = 0.0f;
        }
    }
    ch.output_read = (ch.output_read + kQuantum) & kMask;
}

void PitchShifter::hop(PvChannel& ch) {
    // The synthesis arrays must start at 0 because bins are accumulated into them, and the
    // imaginary input must be 0 for a real frame.
    std::fill(ch.analysis_real.begin(), ch.analysis_real.end(), 0.0f);
    std::fill(ch.analysis_imag.begin(), ch.analysis_imag.end(), 0.0f);
    std::fill(ch.synthesis_real.begin(), ch.synthesis_real.end(), 0.0f);
    std::fill(ch.synthesis_imag.begin(), ch.synthesis_imag.end(), 0.0f);

    // The latest kFrame input samples, oldest first.
    const std::size_t oldest = (ch.input_write + kRing - kFrame) & kMask;
    for (std::size_t i = 0; i < kFrame; ++i) {
        ch.analysis_real[i] = window_[i] * ch.input_history[(oldest + i) & kMask];
    }
    js_fft(ch.analysis_real, ch.analysis_imag, false);

    for (std::size_t j = 0; j < kBins; ++j) {
        const double a = ch.analysis_real[j];
        const double b = ch.analysis_imag[j];
        const double phase = std::atan2(b, a);
        const double bin = double(j);
        // The phase a sine at the bin's centre gains in one hop is taken off: 2π × j × 512 / 2048,
        // for example 1.5π for bin 3.
        double deviation = phase - double(ch.previous_phase[j]) - kTwoPi * bin * double(kHop) / double(kFrame);
        // Wrapped into -π..π, what remains is the extra phase from the bin's offset from its
        // centre frequency.
        deviation = deviation - std::floor(deviation / kTwoPi + 0.5) * kTwoPi;
        const double omega = deviation / double(kHop) + kTwoPi * bin / double(kFrame);  // radians per sample
        // Scaling the measured frequency by the ratio before accumulating keeps each output
        // partial's phase continuous from hop to hop.
        ch.synthesis_phase[j] = next_synthesis_phase(omega * double(kHop) * ratio_ + double(ch.synthesis_phase[j]));
        ch.previous_phase[j] = static_cast<float>(phase);

        // A ratio of 1.5 sends bin 10 to bin 15. Targets past bin 1023 are dropped, and several
        // source bins that land on one target add together.
        const double target = std::floor(bin * ratio_ + 0.5);
        if (target >= 0.0 && target <= double(kBins - 1)) {
            const auto t = static_cast<std::size_t>(target);
            const double magnitude = std::sqrt(b * b + a * a);
            const double out_phase = ch.synthesis_phase[j];
            ch.synthesis_real[t] = static_cast<float>(double(ch.synthesis_real[t]) + std::cos(out_phase) * magnitude);
            ch.synthesis_imag[t] = static_cast<float>(double(ch.synthesis_imag[t]) + std::sin(out_phase) * magnitude);
        }
    }
    // A real signal: the upper half mirrors the lower as its complex conjugate.
    for (std::size_t k = 1; k < kBins; ++k) {
        // Bin 1024, the Nyquist bin, is never written here and stays 0.
        ch.synthesis_real[kFrame - k] = ch.synthesis_real[k];
        ch.synthesis_imag[kFrame - k] = -ch.synthesis_imag[k];
    }
    js_fft(ch.synthesis_real, ch.synthesis_imag, true);

    for (std::size_t i = 0; i < kFrame; ++i) {
        float& slot = ch.output_accumulator[(ch.output_write + i) & kMask];
        slot = static_cast<float>(double(slot) + double(window_[i]) * double(ch.synthesis_real[i]));
    }
    ch.output_write = (ch.output_write + kHop) & kMask;
    ch.pending -= kHop;
}

}  // namespace orvella::dsp
