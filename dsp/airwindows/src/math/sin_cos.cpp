// Sine and cosine: the kernels directly up to ~π/4, otherwise reduction modulo π/2 and the
// kernel that the quadrant selects.
#include "orvella/airwindows/math.h"

#include "trig_kernels.h"
#include "words.h"

namespace orvella::airwindows::math {

using detail::cos_kernel;
using detail::high_word;
using detail::sin_kernel;

double sin(double x) noexcept {
  const std::uint32_t ix = high_word(x) & 0x7fffffffu;

  if (ix <= 0x3fe921fbu) {      // |x| ~<= π/4
    if (ix < 0x3e500000u) {     // |x| < 2^-26: sin(x) rounds to x
      return x;
    }
    return sin_kernel(x, 0.0, false);
  }
  if (ix >= 0x7ff00000u) return x - x;  // ±inf and NaN give NaN

  const PiO2Reduction r = rem_pio2(x);
  switch (static_cast<unsigned>(r.n) & 3u) {
    case 0: return sin_kernel(r.y0, r.y1, true);
    case 1: return cos_kernel(r.y0, r.y1);
    case 2: return -sin_kernel(r.y0, r.y1, true);
    default: return -cos_kernel(r.y0, r.y1);
  }
}

double cos(double x) noexcept {
  const std::uint32_t ix = high_word(x) & 0x7fffffffu;

  if (ix <= 0x3fe921fbu) {      // |x| ~<= π/4
    if (ix < 0x3e46a09eu) {     // |x| < 2^-27 * sqrt(2): cos(x) rounds to 1
      return 1.0;
    }
    return cos_kernel(x, 0.0);
  }
  if (ix >= 0x7ff00000u) return x - x;

  const PiO2Reduction r = rem_pio2(x);
  switch (static_cast<unsigned>(r.n) & 3u) {
    case 0: return cos_kernel(r.y0, r.y1);
    case 1: return -sin_kernel(r.y0, r.y1, true);
    case 2: return -cos_kernel(r.y0, r.y1);
    default: return sin_kernel(r.y0, r.y1, true);
  }
}

}  // namespace orvella::airwindows::math
