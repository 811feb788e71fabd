#pragma once

// Small fixed-width float vectors for the convolution kernels. Each lane does exactly the scalar
// operation a loop would do on its element, in the same order (the engine objects build without
// contraction into fused multiply-adds), so vectorised results match the scalar ones bit for bit.
// On x86-64 ELF builds the hot kernels are compiled once per instruction-set level and the best one
// the processor offers is picked when the program loads; elsewhere the baseline build serves.

#include <cstring>

// The helpers are always inlined, so no vector ever crosses a call (whose passing convention would
// differ between the instruction-set levels); the compiler's ABI note about that is moot for the
// files that include this header.
#pragma GCC diagnostic ignored "-Wpsabi"
#define ORVELLA_SIMD_INLINE static inline __attribute__((always_inline))

namespace orvella::dsp::simd {

using Float8 = float __attribute__((vector_size(32)));

ORVELLA_SIMD_INLINE Float8 load8(const float* p) {
    Float8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

ORVELLA_SIMD_INLINE void store8(float* p, Float8 v) { std::memcpy(p, &v, sizeof v); }

using Float16 = float __attribute__((vector_size(64)));

ORVELLA_SIMD_INLINE Float16 load16(const float* p) {
    Float16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

ORVELLA_SIMD_INLINE void store16(float* p, Float16 v) { std::memcpy(p, &v, sizeof v); }

}  // namespace orvella::dsp::simd

// ThreadSanitizer instruments the clones' resolver, which the loader runs while relocating, before
// the sanitizer's runtime is set up: every program would crash at load, so its builds keep the
// baseline.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ORVELLA_SIMD_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ORVELLA_SIMD_CLONES
#endif
