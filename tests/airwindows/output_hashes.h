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
    {"console-channel", 0xbf77c0f82d3e2dddull},
    {"console-bus", 0x3a05b99e21ff5f9eull},
    {"tape-machine", 0xc8fb07c59d93f0e8ull},
    {"thicken", 0x77e03f3cd54f9725ull},
    {"clean-drive", 0x75d44f264e6534d7ull},
    {"tube-warmth", 0xf9108ce9b9844702ull},
    {"mixer-drive", 0xcc2cfa77943e9a13ull},
    {"air-band", 0x6cbf682e48fc8f10ull},
    {"vintage-filter", 0x1379f8ffb22bb932ull},
    {"punch-comp", 0xa2fcf8fccbc79067ull},
    {"distance", 0x89856053b9cfe385ull},
    {"safety-clipper", 0x404f50000137f4b5ull},
    {"transformer", 0x9349c3d2472dfc57ull},
    {"nebula-reverb", 0x8b19b64829f55784ull},
    {"tone-stack", 0x668e6f581fafc884ull},
};

}  // namespace orvella::airwindows::test
