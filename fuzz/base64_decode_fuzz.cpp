// Any text into the Base64 decoder. A text it accepts must be the one the encoder writes for the
// decoded bytes (one text per byte string), and any bytes must come back through both ways.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "helper/base64.h"

using orvella::helper::base64_decode;
using orvella::helper::base64_encode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = base64_decode(text)) {
        if (base64_encode(*bytes) != text) __builtin_trap();
    }
    const std::span<const unsigned char> input(data, size);
    const auto back = base64_decode(base64_encode(input));
    if (!back || !std::equal(back->begin(), back->end(), input.begin(), input.end())) __builtin_trap();
    return 0;
}
