// Any bytes as a saved VST3 state. The reader must stay inside the bytes, and a blob it accepts
// must be, up to its last part, exactly what the writer makes of the parts it found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "orvella/plugin_host/vst3/state_blob.h"

namespace vst3_state = orvella::vst3_state;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> blob(data, size);
    const auto parts = vst3_state::read(blob);
    if (!parts) return 0;
    const auto inside = [&](std::span<const unsigned char> part) {
        return part.empty() || (part.data() >= blob.data() && part.data() + part.size() <= blob.data() + blob.size());
    };
    if (!inside(parts->component) || !inside(parts->controller)) __builtin_trap();
    auto written = vst3_state::write(parts->component, parts->controller);
    if (!written) __builtin_trap();
    const auto& again = written.value();
    if (again.size() > blob.size() || !std::equal(again.begin(), again.end(), blob.begin())) __builtin_trap();
    return 0;
}
