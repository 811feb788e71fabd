/*
 * finish hands back an unterminated last line. After each line, the buffer is either cleared or
 * released, depending on its capacity.
 */
#include "helper/line_splitter.h"

namespace orvella::helper {

std::optional<std::string> LineSplitter::finish() {
    const bool skipped = skipping_;
    skipping_ = false;
    if (skipped || pending_.empty()) {
        give_back();
        return std::nullopt;
    }
    std::string last = std::move(pending_);
    pending_ = std::string();
    return last;
}

void LineSplitter::line_done() {
    if (pending_.capacity() > kKeptCapacity) {
        give_back();
    } else {
        pending_.clear();
    }
}

void LineSplitter::give_back() { std::string().swap(pending_); }

}  // namespace orvella::helper
