// Deterministic input sets that reach every path of the math routines: random bit patterns
// (subnormals, infinities, NaNs), every binade, the fast-path thresholds, arguments close to
// multiples of π/2, huge arguments, and the special values.
#pragma once

#include <vector>

#include "oracle_io.h"

namespace orvella::dsp_math_test {

std::vector<InputPair> trig_inputs();    // for sin, cos and tan (b unused)
std::vector<InputPair> asin_inputs();
std::vector<InputPair> cbrt_inputs();
std::vector<InputPair> scalbn_inputs();  // b holds the integer exponent
std::vector<InputPair> pow_inputs();     // (x, y)

// Records (x, y, odd) of reduced arguments for the tangent kernel.
std::vector<double> k_tan_inputs();
// Records (x0, x1, x2, e0, nx, prec) for the large reduction, over every precision and the
// whole exponent range its table covers.
std::vector<double> rem_pio2_large_inputs();

}  // namespace orvella::dsp_math_test
