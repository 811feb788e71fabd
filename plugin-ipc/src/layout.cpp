#include "orvella/ipc/layout.h"

namespace orvella::ipc::layout {

Extent extent(std::uint32_t max_frames, std::uint32_t inputs, std::uint32_t outputs) {
    // 64-bit sizes: even unchecked 32-bit counts cannot overflow here.
    const std::size_t plane = 4 * static_cast<std::size_t>(max_frames);
    const std::size_t outputs_offset = round_up_64(kPlanesOffset + plane * inputs);
    return {outputs_offset, round_up_64(outputs_offset + plane * outputs)};
}

}  // namespace orvella::ipc::layout
