#pragma once

// A look-ahead brick-wall limiter that holds the 4x oversampled (true) peak of its output at a
// ceiling. Each frame asks for the gain that would bring the estimated peak around it down to the
// ceiling; the smallest request over the look-ahead span, released slowly and then averaged over
// a short window, meets the audio once it comes out of the delay, so the gain is already down
// when the peak arrives and the average turns each gain step into a ramp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvella::dsp {

inline constexpr std::size_t kTruePeakPhases = 4;
inline constexpr std::size_t kTruePeakPhaseTaps = 12;
inline constexpr std::size_t kTruePeakTaps = kTruePeakPhases * kTruePeakPhaseTaps;

// The 4x interpolation filter (a Hann-windowed sinc), phase 0 first: phase p holds taps
// h[4k + p] for k = 0..11. Its centre lies half-way between two taps, so the four phases
// estimate the signal at the odd eighths between the samples 6 and 5 frames back.
std::array<float, kTruePeakTaps> true_peak_kernel();

class TruePeakLimiter {
public:
    // A sample rate that is not finite and above 0 counts as 48000 Hz. Allocates every buffer.
    TruePeakLimiter(double sample_rate, double ceiling_db, double threshold_db, double release_s);

    // New settings on a running limiter; the audio in the delay and the gains carry over.
    void set_levels(double ceiling_db, double threshold_db, double release_s);
    // Back to the freshly built state, keeping the settings.
    void reset();

    // One frame: channels (0, 1 or 2) says which of left and right hold input. Writes the
    // output that leaves the delay into those samples.
    void tick(float& left, float& right, std::size_t channels);

    std::size_t latency() const { return latency_; }

private:
    // The largest interpolated magnitude of one channel's last twelve driven samples.
    double interpolated_peak(const std::vector<float>& delay) const;
    // The smallest gain request over the look-ahead span, after taking this frame's request.
    double sliding_minimum(double request);
    double released(double minimum);
    double averaged(double gain);

    std::vector<float> delay_left_;   // driven input, buffer_len long
    std::vector<float> delay_right_;
    std::vector<double> min_values_;  // monotonic queue of gain requests, window + 11 long
    std::vector<std::int64_t> min_times_;  // the frame at which each request was taken
    std::size_t window_;
    std::vector<double> average_;  // the last window gains
    std::size_t average_index_ = 0;
    double average_sum_ = 0.0;
    double sample_rate_;
    std::size_t latency_;
    std::array<double, kTruePeakTaps> kernel_{};
    double kernel_gain_ = 0.0;  // the largest phase's sum of absolute taps
    std::size_t write_pos_ = 0;
    // Signed, so "frame_counter_ - latency_" is negative during the first frames instead of
    // wrapping to a huge value that would empty the queue.
    std::int64_t frame_counter_ = 0;
    std::size_t quiet_count_ = 0;
    std::size_t queue_head_ = 0;  // index of the oldest request
    std::size_t queue_size_ = 0;
    double smoothed_gain_ = 1.0;
    double ceiling_db_ = 0.0;
    double threshold_db_ = 0.0;
    double release_s_ = 0.0;
    double ceiling_lin_ = 1.0;
    double drive_ = 1.0;
    double release_coef_ = 0.0;
};

}  // namespace orvella::dsp
