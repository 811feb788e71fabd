#pragma once

// The engine's handle on one live pitch stretcher: created for a channel count and sample rate,
// then fed equal numbers of input and output samples, with the transposition changed between
// calls. It drives the stretcher only through the exported ov_stretch_ functions.

#include <cstddef>
#include <optional>
#include <span>

struct OvStretch;

namespace orvella::stretch {

class Live {
public:
    // None unless channels is 1 or 2, or when the stretcher or its buffers cannot be allocated. A sample rate
    // that is not finite and above 0 means 48000 Hz.
    static std::optional<Live> create(unsigned channels, double sample_rate);

    Live(Live&& other) noexcept;
    Live& operator=(Live&& other) noexcept;
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;
    ~Live();

    std::size_t channels() const { return channels_; }
    // Input plus output latency of the configured stretcher: the constant delay in frames.
    std::size_t latency() const { return latency_; }

    void reset();
    // Transposition with its tonality limit (cycles per sample); no formant shift, the formant
    // base estimated, formants compensated for the transposition when asked.
    void set_transpose(float semitones, float tonality_limit, bool formant_compensation);
    // outputs[0].size() frames from the first channels inputs into the first channels outputs.
    // Does nothing when outputs is empty or outputs[0] is, or when there are fewer sequences
    // than channels or one of them is shorter than that.
    void process(std::span<const std::span<const float>> inputs, std::span<const std::span<float>> outputs);

private:
    Live(OvStretch* stretcher, std::size_t channels);

    OvStretch* stretcher_;
    std::size_t channels_;
    std::size_t latency_;
};

}  // namespace orvella::stretch
