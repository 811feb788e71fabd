/* The effect engine's C interface: build an effect insert by kind name, process planar float
 * audio in place, set named parameters, and free it. No function lets a failure escape: each
 * reports through its result, and ov_insert_new leaves a message in the calling thread's last
 * error.
 *
 * Threads. Each function says in brackets where it may be called:
 *   [any thread]    on whichever thread the caller likes;
 *   [audio thread]  also on a real-time audio thread: it neither allocates, locks nor waits;
 *   [not audio]     not on a real-time audio thread: it allocates or frees memory.
 * Nothing here locks, so the caller keeps calls apart: a handle is used by one thread at a
 * time, and no call on a handle may overlap another call on the same handle (different handles
 * are independent). Typically one thread creates and frees a handle and the audio thread
 * processes with it in between, the caller making sure that the two never overlap. */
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
 * to 1..65536; sample_rate must lie in 8000..768000 Hz.
 * [any thread, not audio] The new handle may then be used on another thread. */
OV_EXPORT OvInsert *ov_insert_new(const char *kind, uint32_t max_frames, double sample_rate);
/* Frees the handle; NULL is ignored.
 * [any thread, not audio] Not while any other call on the handle runs; the handle is gone
 * afterwards. */
OV_EXPORT void ov_insert_free(OvInsert *handle);
/* Latency in frames; 0 for NULL or after an internal error.
 * [audio thread] Not at the same time as another call on the handle. */
OV_EXPORT uint32_t ov_insert_latency(const OvInsert *handle);
/* Processes frames samples of left (and right, or dual mono when right is NULL) in place.
 * 0 on success, -1 for a NULL handle or left, -99 after an internal error.
 * [audio thread] Not at the same time as another call on the handle. */
OV_EXPORT int32_t ov_insert_process(OvInsert *handle, float *left, float *right, uint32_t frames);
/* Clears the insert's audio history; NULL is ignored.
 * [any thread] Between process calls, not at the same time as another call on the handle;
 * the Audio Unit front end calls it outside rendering. */
OV_EXPORT void ov_insert_reset(OvInsert *handle);
/* 0 when taken, -1 for a NULL handle or key, a key that is not UTF-8 or a non-finite value,
 * -6 for a key the insert does not know, -99 after an internal error.
 * [audio thread] The key is read in place, not copied. Between process calls, not at the same
 * time as another call on the handle. */
OV_EXPORT int32_t ov_insert_set_param(OvInsert *handle, const char *key, double value);
/* The calling thread's most recent failure message; "" when there has been none. The text
 * stays valid until the thread's next failing call.
 * [any thread] Each thread sees only its own failures: ask on the thread whose call failed. */
OV_EXPORT const char *ov_last_error(void);

/* The live pitch stretcher: transposes pitch (and optionally formants) in real time without
 * changing the time scale. Every call passes the same number of input and output samples.
 * A NULL handle is ignored by every function (latencies read 0). The thread notes mean what
 * they mean for the inserts above: one thread at a time per handle, no two calls on the same
 * handle overlapping. */
typedef struct OvStretch OvStretch;

/* A new, unconfigured stretcher; NULL when memory is exhausted.
 * [any thread, not audio] */
OV_EXPORT OvStretch *ov_stretch_new(void);
/* Frees the stretcher; NULL is ignored.
 * [any thread, not audio] Not while any other call on the handle runs. */
OV_EXPORT void ov_stretch_free(OvStretch *handle);
/* Configures for 1..16 channels at a sample rate: blocks of trunc(0.12 x rate) samples every
 * trunc(0.03 x rate) samples (5760 and 1440 at 48000 Hz). A channel count or rate it cannot
 * take leaves the stretcher unconfigured; an unconfigured stretcher processes nothing.
 * [any thread, not audio] It allocates every buffer the stretcher uses. Not at the same time
 * as another call on the handle, in particular not during ov_stretch_process. */
OV_EXPORT void ov_stretch_preset_default(OvStretch *handle, int32_t channels, float sample_rate);
/* Clears the buffers and the analysis state; the settings stay.
 * [audio thread] Not at the same time as another call on the handle. */
OV_EXPORT void ov_stretch_reset(OvStretch *handle);
/* The delay in samples splits into an input and an output part; their sum is the constant
 * delay from input to output.
 * [audio thread] Not at the same time as ov_stretch_preset_default on the handle. */
OV_EXPORT int32_t ov_stretch_input_latency(const OvStretch *handle);
OV_EXPORT int32_t ov_stretch_output_latency(const OvStretch *handle);
/* Transposition in semitones (held to +-48; non-finite means 0). Partials moved above
 * tonality_limit (in cycles per sample, e.g. 8000 / rate) are treated as noise; 0 or less
 * switches the limit off.
 * [audio thread] Between process calls, not at the same time as another call on the handle. */
OV_EXPORT void ov_stretch_set_transpose_semitones(OvStretch *handle, float semitones, float tonality_limit);
/* Formant shift in semitones; with compensate_pitch non-zero the formants also stay where they
 * were despite the transposition.
 * [audio thread] Between process calls, not at the same time as another call on the handle. */
OV_EXPORT void ov_stretch_set_formant_semitones(OvStretch *handle, float semitones, int32_t compensate_pitch);
/* The fundamental the formant envelope smooths over, in cycles per sample; 0 estimates it.
 * [audio thread] Between process calls, not at the same time as another call on the handle. */
OV_EXPORT void ov_stretch_set_formant_base(OvStretch *handle, float frequency);
/* Reads input_samples from each configured channel of inputs and writes output_samples to each
 * of outputs (the arrays may be the same). The counts must be equal: otherwise the outputs are
 * silenced and nothing is consumed. NULL arrays, a NULL channel or a negative count: nothing
 * happens.
 * [audio thread] Not at the same time as another call on the handle. */
OV_EXPORT void ov_stretch_process(OvStretch *handle, const float *const *inputs, int32_t input_samples,
                                  float *const *outputs, int32_t output_samples);

#ifdef __cplusplus
}
#endif

#endif
