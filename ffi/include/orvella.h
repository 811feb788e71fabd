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

#ifdef __cplusplus
}
#endif

#endif
