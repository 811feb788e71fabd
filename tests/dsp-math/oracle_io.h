// Runs an external reference implementation over a batch of input pairs and compares its
// results with ours bit for bit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvella::dsp_math_test {

struct InputPair {
  double a;
  double b;
};

// Writes the input doubles to a file, runs `command_prefix INPUT OUTPUT` through the shell
// and reads `expected_outputs` doubles back. Fails the current test (and returns empty) when
// the run fails or writes a different amount.
std::vector<double> run_oracle(const std::string& command_prefix, const std::string& tag,
                               const std::vector<double>& inputs, std::size_t expected_outputs);

// The same for pairs, `outputs_per_pair` results each.
std::vector<double> run_oracle(const std::string& command_prefix, const std::string& tag,
                               const std::vector<InputPair>& inputs,
                               std::size_t outputs_per_pair = 1);

struct Mismatch {
  InputPair input;
  double expected;
  double actual;
};

// "0x... (value)" for messages.
std::string hex(double v);

// Same bits, or both NaN (NaN payloads and signs are not part of the contract).
bool same_result(double expected, double actual);

// Compares ours against the oracle's results; returns every mismatch.
std::vector<Mismatch> compare(const std::vector<InputPair>& inputs,
                              const std::vector<double>& expected,
                              const std::function<double(const InputPair&)>& ours);

// "a=0x... (1.5) b=... expected 0x... got 0x..." for the first few mismatches.
std::string describe(const std::vector<Mismatch>& mismatches, std::size_t limit = 10);

}  // namespace orvella::dsp_math_test
