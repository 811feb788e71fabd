#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::helper {

// Cuts a byte stream into lines at each line feed. The line feed is removed and then one
// carriage return directly before it; bytes left after the last line feed form a last line
// once the input ends.
class LineSplitter {
public:
    // Appends bytes and calls on_line(std::string_view) for each completed line, in order,
    // while it returns true. Returns false as soon as a call returned false.
    template <class OnLine>
    bool feed(std::string_view bytes, OnLine&& on_line) {
        pending_.append(bytes);
        std::size_t start = 0;
        bool go_on = true;
        while (go_on) {
            const std::size_t lf = pending_.find('\n', scanned_);
            if (lf == std::string::npos) break;
            std::size_t end = lf;
            if (end > start && pending_[end - 1] == '\r') --end;
            go_on = on_line(std::string_view(pending_).substr(start, end - start));
            start = lf + 1;
            scanned_ = start;
        }
        pending_.erase(0, start);
        scanned_ = go_on ? pending_.size() : 0;
        return go_on;
    }

    // The last line when the input ended without a line feed after it.
    std::optional<std::string> finish();

private:
    std::string pending_;
    std::size_t scanned_ = 0;  // pending_ holds no line feed before this index
};

}  // namespace orvella::helper
