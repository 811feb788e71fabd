/* The effect engine's C interface: build an effect insert by kind name, process planar float
 * audio in place, set named parameters, and free it. No function lets a failure escape: each
 * reports through its result, and ov_insert_new leaves a message in the calling thread's last
 * error. */
#ifndef ORVELLA_H
#define ORVELLA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define OV_EXPORT __attribute__((visibility("default")))
#else
#define OV_EXPORT
#endif

typedef struct OvInsert OvInsert;

/* A prepared insert of the given kind, or NULL with the last error set. max_frames is clamped
 * to 1..65536; sample_rate must lie in 8000..768000 Hz. */
OV_EXPORT OvInsert *ov_insert_new(const char *kind, uint32_t max_frames, double sample_rate);
/* Frees the handle; NULL is ignored. */
OV_EXPORT void ov_insert_free(OvInsert *handle);
/* Latency in frames; 0 for NULL or after an internal error. */
OV_EXPORT uint32_t ov_insert_latency(const OvInsert *handle);
/* Processes frames samples of left (and right, or dual mono when right is NULL) in place.
 * 0 on success, -1 for a NULL handle or left, -99 after an internal error. */
OV_EXPORT int32_t ov_insert_process(OvInsert *handle, float *left, float *right, uint32_t frames);
/* Clears the insert's audio history; NULL is ignored. */
OV_EXPORT void ov_insert_reset(OvInsert *handle);
/* 0 when taken, -1 for a NULL handle or key, a key that is not UTF-8 or a non-finite value,
 * -6 for a key the insert does not know, -99 after an internal error. */
OV_EXPORT int32_t ov_insert_set_param(OvInsert *handle, const char *key, double value);
/* The calling thread's most recent failure message; "" when there has been none. The text
 * stays valid until the thread's next failing call. */
OV_EXPORT const char *ov_last_error(void);

/* The live pitch stretcher: transposes pitch (and optionally formants) in real time without
 * changing the time scale. Every call passes the same number of input and output samples.
 * A NULL handle is ignored by every function (latencies read 0). */
typedef struct OvStretch OvStretch;

/* A new, unconfigured stretcher; NULL when memory is exhausted. */
OV_EXPORT OvStretch *ov_stretch_new(void);
/* Frees the stretcher; NULL is ignored. */
OV_EXPORT void ov_stretch_free(OvStretch *handle);
/* Configures for 1..16 channels at a sample rate: blocks of trunc(0.12 x rate) samples every
 * trunc(0.03 x rate) samples (5760 and 1440 at 48000 Hz). A channel count or rate it cannot
 * take leaves the stretcher unconfigured; an unconfigured stretcher processes nothing. */
OV_EXPORT void ov_stretch_preset_default(OvStretch *handle, int32_t channels, float sample_rate);
/* Clears the buffers and the analysis state; the settings stay. */
OV_EXPORT void ov_stretch_reset(OvStretch *handle);
/* The delay in samples splits into an input and an output part; their sum is the constant
 * delay from input to output. */
OV_EXPORT int32_t ov_stretch_input_latency(const OvStretch *handle);
OV_EXPORT int32_t ov_stretch_output_latency(const OvStretch *handle);
/* Transposition in semitones (held to +-48; non-finite means 0). Partials moved above
 * tonality_limit (in cycles per sample, e.g. 8000 / rate) are treated as noise; 0 or less
 * switches the limit off. */
OV_EXPORT void ov_stretch_set_transpose_semitones(OvStretch *handle, float semitones, float tonality_limit);
/* Formant shift in semitones; with compensate_pitch non-zero the formants also stay where they
 * were despite the transposition. */
OV_EXPORT void ov_stretch_set_formant_semitones(OvStretch *handle, float semitones, int32_t compensate_pitch);
/* The fundamental the formant envelope smooths over, in cycles per sample; 0 estimates it. */
OV_EXPORT void ov_stretch_set_formant_base(OvStretch *handle, float frequency);
/* Reads input_samples from each configured channel of inputs and writes output_samples to each
 * of outputs (the arrays may be the same). The counts must be equal: otherwise the outputs are
 * silenced and nothing is consumed. NULL arrays, a NULL channel or a negative count: nothing
 * happens. */
OV_EXPORT void ov_stretch_process(OvStretch *handle, const float *const *inputs, int32_t input_samples,
                                  float *const *outputs, int32_t output_samples);

#ifdef __cplusplus
}
#endif

#endif
