#pragma once

// Recorded output of every processor for the fixed run in output_hashes_test.cpp. A change of
// compiler, flags or code that alters a single output bit shows up here. Regenerate only on
// purpose: ORVELLA_PRINT_OUTPUT_HASHES=1 build/bin/airwindows_tests --gtest_filter='OutputHashes.*'
// prints this table. One row per slug; a slug without a row fails once its kernel exists.

#include <cstdint>
#include <string_view>

namespace orvella::airwindows::test {

struct OutputHash {
    std::string_view slug;
    std::uint64_t hash;
};

inline constexpr OutputHash kOutputHashes[] = {
    {"tape-machine", 0xc8fb07c59d93f0e8ull},
};

}  // namespace orvella::airwindows::test
