// The stretcher's exported functions. Each forwards to the Stretcher behind the handle; nothing
// may escape across the C boundary, so every body catches whatever the stretcher could throw
// (configure allocates) and leaves the handle in a safe state.

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "orvella.h"
#include "stretcher.h"

struct OvStretch {
    orvella::stretch::Stretcher stretcher;
};

namespace {

constexpr double kBlockSeconds = 0.12;
constexpr double kIntervalSeconds = 0.03;

// trunc(seconds x rate) as a sample count, or -1 when the rate gives none.
int32_t samples_for(double seconds, double rate) {
    const double n = std::trunc(seconds * rate);
    if (!(n >= 0.0) || n > double(std::numeric_limits<int32_t>::max())) return -1;
    return static_cast<int32_t>(n);
}

}  // namespace

extern "C" {

OvStretch* ov_stretch_new(void) { return new (std::nothrow) OvStretch(); }

void ov_stretch_free(OvStretch* handle) { delete handle; }

void ov_stretch_preset_default(OvStretch* handle, int32_t channels, float sample_rate) {
    if (handle == nullptr) return;
    const double rate = static_cast<double>(sample_rate);
    try {
        if (!handle->stretcher.configure(channels, samples_for(kBlockSeconds, rate), samples_for(kIntervalSeconds, rate))) {
            return;
        }
    } catch (...) {
        // Out of memory: drop what was allocated and stay unconfigured.
        handle->stretcher = orvella::stretch::Stretcher();
    }
}

void ov_stretch_reset(OvStretch* handle) {
    if (handle != nullptr) handle->stretcher.reset();
}

int32_t ov_stretch_input_latency(const OvStretch* handle) {
    return handle != nullptr ? handle->stretcher.input_latency() : 0;
}

int32_t ov_stretch_output_latency(const OvStretch* handle) {
    return handle != nullptr ? handle->stretcher.output_latency() : 0;
}

void ov_stretch_set_transpose_semitones(OvStretch* handle, float semitones, float tonality_limit) {
    if (handle != nullptr) handle->stretcher.set_transpose_semitones(semitones, tonality_limit);
}

void ov_stretch_set_formant_semitones(OvStretch* handle, float semitones, int32_t compensate_pitch) {
    if (handle != nullptr) handle->stretcher.set_formant_semitones(semitones, compensate_pitch != 0);
}

void ov_stretch_set_formant_base(OvStretch* handle, float frequency) {
    if (handle != nullptr) handle->stretcher.set_formant_base(frequency);
}

void ov_stretch_process(OvStretch* handle, const float* const* inputs, int32_t input_samples, float* const* outputs,
                        int32_t output_samples) {
    if (handle == nullptr || inputs == nullptr || outputs == nullptr || input_samples < 0 || output_samples < 0) return;
    orvella::stretch::Stretcher& stretcher = handle->stretcher;
    const int channels = stretcher.channels();
    for (int c = 0; c < channels; ++c) {
        if (inputs[c] == nullptr || outputs[c] == nullptr) return;
    }
    if (input_samples != output_samples) {
        // Only the pitch changes here, never the time scale.
        for (int c = 0; c < channels; ++c)
            for (int32_t i = 0; i < output_samples; ++i) outputs[c][i] = 0.0f;
        return;
    }
    stretcher.process(inputs, outputs, static_cast<std::size_t>(input_samples));
}

}  // extern "C"
