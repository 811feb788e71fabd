/* Drives the stretcher through the shared library from plain C, as a foreign caller would: an
 * impulse at 0 semitones comes out exactly one latency later. */
#include <stdio.h>

#include "orvella.h"

#define FRAMES 8192

int main(void) {
    static float left[FRAMES], right[FRAMES], out_left[FRAMES], out_right[FRAMES];
    OvStretch *stretch = ov_stretch_new();
    if (stretch == NULL) return 1;
    ov_stretch_preset_default(stretch, 2, 48000.0f);
    const int latency = ov_stretch_input_latency(stretch) + ov_stretch_output_latency(stretch);
    if (latency != 5759) return 2;
    ov_stretch_set_transpose_semitones(stretch, 0.0f, 8000.0f / 48000.0f);
    ov_stretch_set_formant_semitones(stretch, 0.0f, 0);
    ov_stretch_set_formant_base(stretch, 0.0f);
    left[100] = 0.5f;
    right[200] = -0.25f;
    const float *inputs[2] = {left, right};
    float *outputs[2] = {out_left, out_right};
    ov_stretch_process(stretch, inputs, FRAMES, outputs, FRAMES);
    for (int i = 0; i < FRAMES; ++i) {
        const float want_left = i == 100 + latency ? 0.5f : 0.0f;
        const float want_right = i == 200 + latency ? -0.25f : 0.0f;
        if (out_left[i] != want_left || out_right[i] != want_right) return 3;
    }
    ov_stretch_reset(stretch);
    ov_stretch_free(stretch);
    puts("c stretch interface ok");
    return 0;
}
