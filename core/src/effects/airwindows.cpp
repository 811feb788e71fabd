// Processor fallback of the factory: any name that is not a built-in kind is tried as the slug
// of a processor. No processor kernel is part of the engine yet, so nothing is found.

#include "builders.h"

namespace orvella::effects {

std::unique_ptr<Insert> build_processor(std::string_view, const ParamMap&) { return nullptr; }

std::vector<std::string_view> processor_slugs() { return {}; }

}  // namespace orvella::effects
