/*
 * Runs the external oracle program over a binary file of doubles, reads its results back, and
 * compares them with our routines bit for bit. Pair inputs are flattened to two doubles each and
 * passed to the flat run_oracle. That overload writes a file in a per-process temporary directory,
 * runs the command through the shell, checks that exactly the expected number of doubles came
 * back, and removes the directory. Failures are reported with ADD_FAILURE and an empty result, so
 * the callers' size assertions then stop the test.
 */
#include "oracle_io.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace orvella::dsp_math_test {

namespace {

// Single quotes keep the shell from splitting or expanding the path.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace

std::string hex(double v) {
  char text[32];
  // Prints the raw bits as 16 hex digits: 1.0 prints as 0x3ff0000000000000, and -0.0 differs
  // visibly from +0.0.
  std::snprintf(text, sizeof text, "0x%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
  return text;
}

std::vector<double> run_oracle(const std::string& command_prefix, const std::string& tag,
                               const std::vector<InputPair>& inputs,
                               std::size_t outputs_per_pair) {
  static_assert(sizeof(InputPair) == 2 * sizeof(double));
  std::vector<double> flat(inputs.size() * 2);
  for (std::size_t i = 0; i < inputs.size(); i++) {
    flat[2 * i] = inputs[i].a;
    flat[2 * i + 1] = inputs[i].b;
  }
  // The expected count is outputs per pair times the number of pairs; for example, rem_pio2 with 3
  // outputs per pair.
  return run_oracle(command_prefix, tag, flat, outputs_per_pair * inputs.size());
}

std::vector<double> run_oracle(const std::string& command_prefix, const std::string& tag,
                               const std::vector<double>& inputs, std::size_t expected_outputs) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("orvella-dsp-math-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto in_path = dir / (tag + ".in");
  const auto out_path = dir / (tag + ".out");
  {
    std::ofstream in(in_path, std::ios::binary);
    in.write(reinterpret_cast<const char*>(inputs.data()),
             static_cast<std::streamsize>(inputs.size() * sizeof(double)));
    // The stream state covers both a failed open and a failed write.
    if (!in) {
      ADD_FAILURE() << "could not write " << in_path;
      return {};
    }
  }
  const std::string command = command_prefix + " " + quoted(in_path) + " " + quoted(out_path);
  // Any nonzero status counts as failure: the oracle's exit codes 1 and 2, or a shell that cannot
  // run the command.
  const int status = std::system(command.c_str());
  std::vector<double> results;
  if (status != 0) {
    ADD_FAILURE() << "oracle command failed with status " << status << ": " << command;
  } else {
    std::ifstream out(out_path, std::ios::binary);
    results.resize(expected_outputs);
    out.read(reinterpret_cast<char*>(results.data()),
             static_cast<std::streamsize>(results.size() * sizeof(double)));
    // Both too few bytes and any trailing byte fail; peek returning eof confirms that nothing
    // remains after the expected data.
    if (out.gcount() != static_cast<std::streamsize>(results.size() * sizeof(double)) ||
        out.peek() != std::ifstream::traits_type::eof()) {
      ADD_FAILURE() << "oracle wrote a different amount than the "
                    << results.size() * sizeof(double) << " bytes expected: " << command;
      results.clear();
    }
  }
  std::error_code ignored;
  // The error_code overload keeps a failed cleanup from throwing or failing the test; the early
  // return above skips this cleanup.
  std::filesystem::remove_all(dir, ignored);
  return results;
}

bool same_result(double expected, double actual) {
  // Any NaN matches any other NaN whatever its sign or payload; all other values must match in
  // every bit, so +0 and -0 differ.
  if (std::isnan(expected) || std::isnan(actual)) return std::isnan(expected) && std::isnan(actual);
  return std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(actual);
}

std::vector<Mismatch> compare(const std::vector<InputPair>& inputs,
                              const std::vector<double>& expected,
                              const std::function<double(const InputPair&)>& ours) {
  std::vector<Mismatch> mismatches;
  // Stops at the shorter vector, so a short expected list is never read past its end.
  for (std::size_t i = 0; i < inputs.size() && i < expected.size(); i++) {
    const double actual = ours(inputs[i]);
    if (!same_result(expected[i], actual)) mismatches.push_back({inputs[i], expected[i], actual});
  }
  return mismatches;
}

std::string describe(const std::vector<Mismatch>& mismatches, std::size_t limit) {
  std::ostringstream text;
  // 17 significant digits are enough to round-trip any double.
  text.precision(17);
  for (std::size_t i = 0; i < mismatches.size() && i < limit; i++) {
    const Mismatch& m = mismatches[i];
    text << "  a=" << hex(m.input.a) << " (" << m.input.a << ") b=" << hex(m.input.b) << " ("
         << m.input.b << "): expected " << hex(m.expected) << " (" << m.expected << "), got "
         << hex(m.actual) << " (" << m.actual << ")\n";
  }
  return text.str();
}

}  // namespace orvella::dsp_math_test
