#pragma once

#include <cstdint>

namespace orvella::platform {

// Nanoseconds on a clock that only moves forward and does not advance while the machine
// sleeps; its origin is arbitrary, so only differences mean anything.
std::uint64_t monotonic_ns();

}  // namespace orvella::platform
