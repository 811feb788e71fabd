#pragma once

#include <memory>
#include <variant>

#include "orvella/insert.h"
#include "orvella/midi.h"

namespace orvella::helper {

// What a render thread runs, owned by that thread: an effect as an insert, or an instrument.
using Processor = std::variant<std::unique_ptr<Insert>, std::unique_ptr<Instrument>>;

}  // namespace orvella::helper
