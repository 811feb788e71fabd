// Our routines against musl's own libm, bit for bit, over a million inputs each.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "input_sets.h"
#include "oracle_io.h"
#include "orvella/airwindows/math.h"

namespace orvella::dsp_math_test {
namespace {

namespace m = orvella::airwindows::math;

struct Routine {
  const char* name;
  std::vector<InputPair> (*inputs)();
  double (*ours)(const InputPair&);
};

const Routine kRoutines[] = {
    {"sin", trig_inputs, [](const InputPair& p) { return m::sin(p.a); }},
    {"cos", trig_inputs, [](const InputPair& p) { return m::cos(p.a); }},
    {"tan", trig_inputs, [](const InputPair& p) { return m::tan(p.a); }},
    {"asin", asin_inputs, [](const InputPair& p) { return m::asin(p.a); }},
    {"cbrt", cbrt_inputs, [](const InputPair& p) { return m::cbrt(p.a); }},
    {"scalbn", scalbn_inputs,
     [](const InputPair& p) { return m::scalbn(p.a, static_cast<int>(p.b)); }},
};

void PrintTo(const Routine& routine, std::ostream* os) { *os << routine.name; }

class MuslOracle : public ::testing::TestWithParam<Routine> {};

TEST_P(MuslOracle, MatchesMuslBitForBit) {
  const Routine& routine = GetParam();
  const std::vector<InputPair> inputs = routine.inputs();
  ASSERT_GE(inputs.size(), 1'000'000u);
  const std::vector<double> expected =
      run_oracle(std::string("'" ORVELLA_MUSL_ORACLE "' ") + routine.name, routine.name, inputs);
  ASSERT_EQ(expected.size(), inputs.size());
  const auto mismatches = compare(inputs, expected, routine.ours);
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " of " << inputs.size() << " "
                                  << routine.name << " results differ from musl:\n"
                                  << describe(mismatches);
}

INSTANTIATE_TEST_SUITE_P(Routines, MuslOracle, ::testing::ValuesIn(kRoutines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvella::dsp_math_test
