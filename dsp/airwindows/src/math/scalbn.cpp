// x × 2^n in at most three exact-or-final multiplications, so that only the last one rounds
// (in the subnormal range too).
#include <cstdint>

#include "orvella/airwindows/math.h"

namespace orvella::airwindows::math {

double scalbn(double x, int n) noexcept {
  double y = x;
  if (n > 1023) {
    y *= 0x1p1023;
    n -= 1023;
    if (n > 1023) {
      y *= 0x1p1023;
      n -= 1023;
      if (n > 1023) n = 1023;
    }
  } else if (n < -1022) {
    // Keep the final n below -53 so the last multiplication rounds only once.
    y *= 0x1p-1022 * 0x1p53;
    n += 1022 - 53;
    if (n < -1022) {
      y *= 0x1p-1022 * 0x1p53;
      n += 1022 - 53;
      if (n < -1022) n = -1022;
    }
  }
  return y * std::bit_cast<double>(static_cast<std::uint64_t>(0x3ff + n) << 52);
}

}  // namespace orvella::airwindows::math
