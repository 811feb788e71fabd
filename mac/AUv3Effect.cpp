/*
 * Defines the tape-machine effect constant and the two lookups the unit makes on it: an address is
 * valid only below the table's row count, and clamping reads that row's own range.
 */
#include "AUv3Effect.h"

#include <algorithm>
#include <cmath>

namespace orvella::au {

namespace {

// Row order fixes each parameter's address, so "input" is address 0 and "mix" is address 5; every
// row here ranges from 0 to 1.
constexpr std::array<AUv3Effect::Parameter, 6> kTapeMachineParameters{{
    {"input", "Input", 0.5, {0, 1}},
    {"soften", "Soften", 0.5, {0, 1}},
    {"headBump", "Head Bump", 0.5, {0, 1}},
    {"flutter", "Flutter", 0.5, {0, 1}},
    {"output", "Output", 0.5, {0, 1}},
    {"mix", "Mix", 1.0, {0, 1}},
}};

constexpr AUv3Effect kTapeMachine{"tape-machine", "Tape Machine", "ovtp", "Orvl", kTapeMachineParameters};

}  // namespace

const AUv3Effect& AUv3Effect::tapeMachine() { return kTapeMachine; }

uint32_t AUv3Effect::fourCC(std::string_view text) {
    uint32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i)
        code = (code << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0x20u);
    return code;
}

std::optional<std::size_t> AUv3Effect::indexOfAddress(uint64_t address) const {
    if (address < parameters.size()) return std::size_t(address);
    return std::nullopt;
}

std::optional<double> AUv3Effect::clamped(std::ptrdiff_t index, double value) const {
    if (!std::isfinite(value) || index < 0 || std::size_t(index) >= parameters.size()) return std::nullopt;
    const ClosedRange<double>& range = parameters[std::size_t(index)].range;
    // Example: a value of 1.5 for any row here comes back as 1.0, and -0.2 as 0.0.
    return std::min(std::max(value, range.lowerBound), range.upperBound);
}

}  // namespace orvella::au
