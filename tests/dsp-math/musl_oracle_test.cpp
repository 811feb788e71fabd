// Our routines against musl's own libm, bit for bit, over a million inputs each; the reduction
// and tangent kernels against musl's internal ones.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "input_sets.h"
#include "oracle_io.h"
#include "orvella/airwindows/math.h"

namespace orvella::dsp_math_test {
namespace {

namespace m = orvella::airwindows::math;

// name is also the ROUTINE argument given to the oracle program; ours calls our own implementation
// on one input pair.
struct Routine {
  const char* name;
  std::vector<InputPair> (*inputs)();
  double (*ours)(const InputPair&);
};

// Each entry becomes one parameterised test. Its name must be one the oracle program accepts, or
// the program exits with status 2 and run_oracle reports a failure.
const Routine kRoutines[] = {
    {"sin", trig_inputs, [](const InputPair& p) { return m::sin(p.a); }},
    {"cos", trig_inputs, [](const InputPair& p) { return m::cos(p.a); }},
    {"tan", trig_inputs, [](const InputPair& p) { return m::tan(p.a); }},
    {"asin", asin_inputs, [](const InputPair& p) { return m::asin(p.a); }},
    {"cbrt", cbrt_inputs, [](const InputPair& p) { return m::cbrt(p.a); }},
    {"scalbn", scalbn_inputs,
     [](const InputPair& p) { return m::scalbn(p.a, static_cast<int>(p.b)); }},
};

std::string oracle(const char* routine) {
  // ORVELLA_MUSL_ORACLE is a string literal, so it joins the surrounding literals and puts the
  // oracle path in single quotes for the shell.
  return std::string("'" ORVELLA_MUSL_ORACLE "' ") + routine;
}

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const Routine& routine, std::ostream* os) { *os << routine.name; }

class MuslOracle : public ::testing::TestWithParam<Routine> {};

TEST_P(MuslOracle, MatchesMuslBitForBit) {
  const Routine& routine = GetParam();
  const std::vector<InputPair> inputs = routine.inputs();
  // Stops the test if a generator produces fewer than a million inputs.
  ASSERT_GE(inputs.size(), 1'000'000u);
  const std::vector<double> expected = run_oracle(oracle(routine.name), routine.name, inputs);
  ASSERT_EQ(expected.size(), inputs.size());
  // compare collects every mismatch; describe prints only up to its limit, while the message still
  // reports the full count.
  const auto mismatches = compare(inputs, expected, routine.ours);
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " of " << inputs.size() << " "
                                  << routine.name << " results differ from musl:\n"
                                  << describe(mismatches);
}

// Gives test names ending in the routine name, such as
// Routines/MuslOracle.MatchesMuslBitForBit/sin.
INSTANTIATE_TEST_SUITE_P(Routines, MuslOracle, ::testing::ValuesIn(kRoutines),
                         [](const auto& info) { return std::string(info.param.name); });

// The reduction's quadrant and both parts, against musl's internal __rem_pio2.
TEST(MuslInternals, RemPio2MatchesMusl) {
  const std::vector<InputPair> inputs = trig_inputs();
  // Three outputs per input (n, y0, y1), so input i's results are expected[3i], expected[3i+1] and
  // expected[3i+2].
  const std::vector<double> expected = run_oracle(oracle("rem_pio2"), "rem_pio2", inputs, 3);
  ASSERT_EQ(expected.size(), 3 * inputs.size());
  std::size_t mismatches = 0;
  std::string first;
  for (std::size_t i = 0; i < inputs.size(); i++) {
    const m::PiO2Reduction r = m::rem_pio2(inputs[i].a);
    // n is compared as a double because the oracle writes it as one; a quadrant count converts
    // exactly.
    if (static_cast<double>(r.n) != expected[3 * i] || !same_result(expected[3 * i + 1], r.y0) ||
        !same_result(expected[3 * i + 2], r.y1)) {
      // Only the first ten mismatches go into the message, but mismatches keeps counting all of
      // them.
      if (mismatches++ < 10) {
        first += "  x=" + hex(inputs[i].a) + ": expected n=" + std::to_string(expected[3 * i]) +
                 " " + hex(expected[3 * i + 1]) + " " + hex(expected[3 * i + 2]) + ", got n=" +
                 std::to_string(r.n) + " " + hex(r.y0) + " " + hex(r.y1) + "\n";
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << first;
}

TEST(MuslInternals, KTanMatchesMusl) {
  const std::vector<double> inputs = k_tan_inputs();
  const std::size_t records = inputs.size() / 3;
  // Records are (x, y, odd), and the oracle writes one double per record.
  const std::vector<double> expected = run_oracle(oracle("k_tan"), "k_tan", inputs, records);
  ASSERT_EQ(expected.size(), records);
  std::size_t mismatches = 0;
  std::string first;
  for (std::size_t i = 0; i < records; i++) {
    const double* r = &inputs[3 * i];
    const double got = m::k_tan(r[0], r[1], static_cast<int>(r[2]));
    if (!same_result(expected[i], got) && mismatches++ < 10) {
      first += "  k_tan(" + hex(r[0]) + ", " + hex(r[1]) + ", " + std::to_string(r[2]) +
               "): expected " + hex(expected[i]) + ", got " + hex(got) + "\n";
    }
  }
  EXPECT_EQ(mismatches, 0u) << first;
}

// Every precision of the large reduction, including the 64- and 113-bit ones that no double
// routine asks for, over the whole table.
TEST(MuslInternals, RemPio2LargeMatchesMusl) {
  const std::vector<double> inputs = rem_pio2_large_inputs();
  const std::size_t records = inputs.size() / 6;
  const std::vector<double> expected =
      run_oracle(oracle("rem_pio2_large"), "rem_pio2_large", inputs, 4 * records);
  ASSERT_EQ(expected.size(), 4 * records);
  std::size_t mismatches = 0;
  std::string first;
  for (std::size_t i = 0; i < records; i++) {
    const double* r = &inputs[6 * i];
    // y starts at zero, like the oracle's array, so slots that a lower precision leaves unwritten
    // compare equal.
    double y[3] = {0.0, 0.0, 0.0};
    // The first three doubles of the record are x0, x1 and x2, so r serves directly as the x
    // array.
    const int n = m::rem_pio2_large(r, y, static_cast<int>(r[3]), static_cast<int>(r[4]),
                                    static_cast<int>(r[5]));
    const double* e = &expected[4 * i];
    if (static_cast<double>(n) != e[0] || !same_result(e[1], y[0]) || !same_result(e[2], y[1]) ||
        !same_result(e[3], y[2])) {
      if (mismatches++ < 10) {
        // The message holds the record's parameters and n only; y values that differ show up only
        // in the count.
        first += "  e0=" + std::to_string(r[3]) + " nx=" + std::to_string(r[4]) +
                 " prec=" + std::to_string(r[5]) + ": expected n=" + std::to_string(e[0]) +
                 ", got n=" + std::to_string(n) + "\n";
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << first;
}

}  // namespace
}  // namespace orvella::dsp_math_test
