// pow against fdlibm's pow as Java's StrictMath carries it bit for bit, over a million pairs,
// with musl's two deliberate departures from it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "input_sets.h"
#include "oracle_io.h"
#include "orvella/airwindows/math.h"

namespace orvella::dsp_math_test {
namespace {

namespace m = orvella::airwindows::math;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Java follows fdlibm's older choices where C99 (and musl) later fixed the value to 1:
// pow(1, NaN) and pow(±1, ±inf) are NaN there and 1 here.
double musl_rule(const InputPair& p, double fdlibm) {
  if (p.a == 1.0 && std::isnan(p.b)) return 1.0;
  if (std::fabs(p.a) == 1.0 && std::isinf(p.b)) return 1.0;
  return fdlibm;
}

TEST(PowOracle, MatchesFdlibmBitForBitOutsideMuslsOwnRules) {
  const std::vector<InputPair> inputs = pow_inputs();
  ASSERT_GE(inputs.size(), 1'000'000u);
  std::vector<double> expected = run_oracle(
      "'" ORVELLA_JAVA "' -cp '" ORVELLA_POW_ORACLE_CLASSES "' PowOracle", "pow", inputs);
  ASSERT_EQ(expected.size(), inputs.size());
  std::size_t departures = 0;
  for (std::size_t i = 0; i < inputs.size(); i++) {
    const double adjusted = musl_rule(inputs[i], expected[i]);
    if (!same_result(adjusted, expected[i])) departures++;
    expected[i] = adjusted;
  }
  EXPECT_GT(departures, 0u) << "the input set should reach musl's own rules";
  const auto mismatches =
      compare(inputs, expected, [](const InputPair& p) { return m::pow(p.a, p.b); });
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " of " << inputs.size()
                                  << " pow results differ from fdlibm:\n"
                                  << describe(mismatches);
}

// The cases where musl and fdlibm/Java part ways, checked against the oracle itself so the
// test shows that the difference is real and that we take musl's side.
TEST(PowOracle, TakesMuslsSideWhereItDiffersFromFdlibm) {
  const std::vector<InputPair> cases = {{1.0, kNaN}, {1.0, -kNaN}, {1.0, kInf}, {1.0, -kInf},
                                        {-1.0, kInf}, {-1.0, -kInf}};
  const std::vector<double> java = run_oracle(
      "'" ORVELLA_JAVA "' -cp '" ORVELLA_POW_ORACLE_CLASSES "' PowOracle", "pow-rules", cases);
  ASSERT_EQ(java.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(::testing::Message() << "pow(" << cases[i].a << ", " << cases[i].b << ")");
    EXPECT_TRUE(std::isnan(java[i]));
    EXPECT_EQ(m::pow(cases[i].a, cases[i].b), 1.0);
  }
  // Where fdlibm and musl agree on NaN, so do we.
  EXPECT_TRUE(std::isnan(m::pow(-1.0, kNaN)));
  EXPECT_TRUE(std::isnan(m::pow(kNaN, 1.0)));
}

}  // namespace
}  // namespace orvella::dsp_math_test
