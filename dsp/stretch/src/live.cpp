/*
 * Wraps one OvStretch handle in a move-only owner. create rejects channel counts other than 1 or
 * 2, allocates the stretcher, configures it with the default preset at a checked sample rate,
 * resets it, and treats a zero total latency as failure. The destructor frees the handle, and move
 * assignment frees its own handle before taking the other's. A moved-from Live holds null, which
 * the exported functions ignore. set_transpose and process forward to the C functions, and process
 * always passes equal input and output counts.
 */
#include "orvella/stretch/live.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <utility>

#include "orvella.h"

namespace orvella::stretch {

namespace {

constexpr double kFallbackRate = 48000.0;

}  // namespace

std::optional<Live> Live::create(unsigned channels, double sample_rate) {
    if (channels != 1 && channels != 2) return std::nullopt;
    OvStretch* stretcher = ov_stretch_new();
    if (stretcher == nullptr) return std::nullopt;
    // NaN, infinity, 0 or -1 all fall back to 48000.
    const double rate = std::isfinite(sample_rate) && sample_rate > 0.0 ? sample_rate : kFallbackRate;
    ov_stretch_preset_default(stretcher, static_cast<int32_t>(channels), static_cast<float>(rate));
    ov_stretch_reset(stretcher);
    Live live(stretcher, channels);
    // A configured stretcher always has a delay; none means its buffers could not be allocated,
    // which the caller must learn like a failed creation rather than get a silent stretcher.
    if (live.latency() == 0) return std::nullopt;
    return live;
}

Live::Live(OvStretch* stretcher, std::size_t channels)
    : stretcher_(stretcher),
      channels_(channels),
      latency_(std::size_t(std::max(0, ov_stretch_input_latency(stretcher))) +
               std::size_t(std::max(0, ov_stretch_output_latency(stretcher)))) {}

Live::Live(Live&& other) noexcept
    : stretcher_(std::exchange(other.stretcher_, nullptr)), channels_(other.channels_), latency_(other.latency_) {}

Live& Live::operator=(Live&& other) noexcept {
    // Without this check a self-move would free the handle it then keeps.
    if (this != &other) {
        ov_stretch_free(stretcher_);
        stretcher_ = std::exchange(other.stretcher_, nullptr);
        channels_ = other.channels_;
        latency_ = other.latency_;
    }
    return *this;
}

Live::~Live() { ov_stretch_free(stretcher_); }

void Live::reset() { ov_stretch_reset(stretcher_); }

void Live::set_transpose(float semitones, float tonality_limit, bool formant_compensation) {
    ov_stretch_set_transpose_semitones(stretcher_, semitones, tonality_limit);
    // Formant shift 0 and formant base 0 mean no extra formant shift, with the base estimated.
    ov_stretch_set_formant_semitones(stretcher_, 0.0f, formant_compensation ? 1 : 0);
    ov_stretch_set_formant_base(stretcher_, 0.0f);
}

void Live::process(std::span<const std::span<const float>> inputs, std::span<const std::span<float>> outputs) {
    if (outputs.empty() || outputs[0].empty()) return;
    const std::size_t frames = outputs[0].size();
    // A count above INT32_MAX cannot pass through the int32_t argument; returning early leaves the
    // outputs untouched.
    if (inputs.size() < channels_ || outputs.size() < channels_ || frames > std::size_t(INT32_MAX)) return;
    // Two slots suffice because create admits at most two channels; unused slots stay null.
    std::array<const float*, 2> in{};
    std::array<float*, 2> out{};
    for (std::size_t c = 0; c < channels_; ++c) {
        if (inputs[c].size() < frames || outputs[c].size() < frames) return;
        in[c] = inputs[c].data();
        out[c] = outputs[c].data();
    }
    // Input and output counts are equal because ov_stretch_process writes silence when they
    // differ.
    ov_stretch_process(stretcher_, in.data(), static_cast<int32_t>(frames), out.data(), static_cast<int32_t>(frames));
}

}  // namespace orvella::stretch
