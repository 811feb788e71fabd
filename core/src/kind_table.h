#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "orvella/factory.h"

namespace orvella {

// Builds the insert of one built-in kind; the kind name tells kinds of one family apart.
using KindBuilder = std::unique_ptr<Insert> (*)(std::string_view kind, const ParamMap& params);

struct KindEntry {
    std::string_view name;
    KindBuilder build;  // nullptr while the kind's family is not part of the engine
};

// The 49 built-in kinds, in the factory's order.
std::span<const KindEntry> kind_table();

}  // namespace orvella
