#pragma once

#include "helper/answer.h"

#include <string>
#include <string_view>

namespace orvella::helper {

// The answer of an operation whose work is not part of this build.
inline Answer not_built(std::string_view op) {
    return Answer::failure("the request " + std::string(op) + " is not built into this helper");
}

}  // namespace orvella::helper
