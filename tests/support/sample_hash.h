#pragma once

// The bit-exact regression guards' hash: 64-bit FNV-1a over the little-endian bytes of every
// sample's bits, and a table row as the recorded-hash headers spell it.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::test {

struct Fnv1a {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void add(const std::vector<float>& samples) {
        for (float s : samples) {
            std::uint32_t bits = std::bit_cast<std::uint32_t>(s);
            for (int byte = 0; byte < 4; ++byte, bits >>= 8) {
                value ^= bits & 0xffu;
                value *= 0x100000001b3ull;
            }
        }
    }
};

// `    {"name", 0x...ull},` and a line break: one row of a recorded-hash table.
inline std::string hash_row(std::string_view name, std::uint64_t hash) {
    char row[96];
    std::snprintf(row, sizeof row, "    {\"%.*s\", 0x%016llxull},\n", int(name.size()), name.data(),
                  static_cast<unsigned long long>(hash));
    return row;
}

}  // namespace orvella::test
