#include "helper/line_splitter.h"

namespace orvella::helper {

std::optional<std::string> LineSplitter::finish() {
    if (pending_.empty()) return std::nullopt;
    std::string last = std::move(pending_);
    pending_.clear();
    scanned_ = 0;
    return last;
}

}  // namespace orvella::helper
