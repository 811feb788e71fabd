#pragma once

// Automatic pitch correction for a monophonic voice, on whole 128-frame quanta: the (mono-mixed,
// 2:1 decimated) input's pitch is found by the YIN method every 256 frames, snapped to the
// nearest note of a key and scale, smoothed by a retune time, and applied together with a fixed
// transposition by a two-head delay-line shifter. Everything is allocated at construction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvella::dsp {

// The sizes that depend on the sample rate.
struct AutotuneSizes {
    std::size_t min_lag = 0;  // highest detectable pitch: analysis rate / min_lag (about 1 kHz)
    std::size_t max_lag = 0;  // lowest: analysis rate / max_lag (about 70 Hz, capped at lag 511)
    std::size_t history = 0;  // decimated samples kept for analysis: max_lag + 513
    std::size_t grain = 0;    // shifter grain: 40 ms of input

    // Zero grain for a rate that is not positive and finite or below 12.5 Hz: no shifter can run.
    static AutotuneSizes for_rate(double sample_rate);
};

// The settings one quantum is processed with.
struct AutotuneSettings {
    float key = 0.0f;       // tonic's pitch class above C, 0..11
    float scale = 0.0f;     // 0 chromatic, 1 major, 2 natural minor, 3 major and 4 minor pentatonic
    float strength = 0.8f;  // share of the distance to the nearest note that is corrected
    float retune_ms = 84.0f;
    float semitones = 0.0f;  // fixed transposition
};

class Autotune {
public:
    static constexpr std::size_t kQuantum = 128;

    // sample_rate must give a non-zero grain (AutotuneSizes::for_rate).
    explicit Autotune(double sample_rate);

    // One quantum of one or two channels in place: input becomes output.
    void process(std::span<float, kQuantum> channel0, std::span<float, kQuantum> channel1, std::size_t channels,
                 const AutotuneSettings& settings);

    // Every array, counter, correction and the phase back to zero.
    void reset();

    const AutotuneSizes& sizes() const { return sizes_; }
    // The correction now applied, in semitones (without the transposition).
    double correction() const { return smoothed_; }

private:
    void decimate(std::span<const float, kQuantum> channel0, std::span<const float, kQuantum> channel1,
                  std::size_t channels);
    double detect(const AutotuneSettings& settings);
    // Lag of the detected period in analysis samples, 0 when there is none.
    double detected_lag();
    void shift(std::span<float, kQuantum> samples, std::vector<float>& line, std::size_t& write, double& phase,
               double step) const;

    AutotuneSizes sizes_;
    std::vector<float> history_;
    std::vector<float> difference_;
    std::vector<float> frame_;
    std::vector<float> line0_;
    std::size_t write0_ = 0;
    std::vector<float> line1_;
    std::size_t write1_ = 0;
    double sample_rate_;
    double analysis_rate_;
    std::size_t history_write_ = 0;
    std::uint64_t written_ = 0;
    double held_ = 0.0;
    std::size_t since_detection_ = 0;
    double smoothed_ = 0.0;
    double target_ = 0.0;
    double phase_ = 0.0;
    bool toggle_ = false;
};

}  // namespace orvella::dsp
