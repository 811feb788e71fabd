#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::helper {

// Cuts a byte stream into lines at each line feed. The line feed is removed and then one
// carriage return directly before it; bytes left after the last line feed form a last line
// once the input ends.
//
// A line is at most max_line bytes before its line feed (a carriage return counts). A longer
// one is never held whole: once it passes the limit its bytes are dropped up to its line feed,
// the splitter reports it once, and the next line is cut as usual. The buffer that a long line
// needed is given back once that line is done, so one long line does not pin its memory.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t max_line = SIZE_MAX) : max_line_(max_line) {}

    // Takes the next bytes and calls on_line(std::string_view) for each completed line, in
    // order, while it returns true, and on_too_long() when a line passes the limit. Returns
    // false as soon as on_line returned false; the bytes after that line are not looked at.
    template <class OnLine, class OnTooLong>
    bool feed(std::string_view bytes, OnLine&& on_line, OnTooLong&& on_too_long) {
        while (!bytes.empty()) {
            const std::size_t lf = bytes.find('\n');
            if (skipping_) {
                if (lf == std::string_view::npos) return true;
                skipping_ = false;
                bytes.remove_prefix(lf + 1);
                continue;
            }
            const std::size_t taken = lf == std::string_view::npos ? bytes.size() : lf;
            if (taken > max_line_ - pending_.size()) {
                give_back();
                skipping_ = true;
                on_too_long();
                continue;
            }
            if (lf == std::string_view::npos) {
                pending_.append(bytes);
                return true;
            }
            std::string_view line = bytes.substr(0, lf);
            if (!pending_.empty()) {
                pending_.append(line);
                line = pending_;
            }
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const bool go_on = on_line(line);
            line_done();
            if (!go_on) return false;
            bytes.remove_prefix(lf + 1);
        }
        return true;
    }

    template <class OnLine>
    bool feed(std::string_view bytes, OnLine&& on_line) {
        return feed(bytes, on_line, [] {});
    }

    // The last line when the input ended without a line feed after it; none when there is none
    // or when that line passed the limit (it was reported then).
    std::optional<std::string> finish();

    // Capacity that the buffer keeps between lines; a larger one is given back.
    static constexpr std::size_t kKeptCapacity = 1 << 20;

private:
    void line_done();
    void give_back();

    std::size_t max_line_;
    std::string pending_;    // the start of a line whose line feed has not come yet
    bool skipping_ = false;  // inside a line that passed the limit
};

}  // namespace orvella::helper
