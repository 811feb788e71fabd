#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvella::test {

// The test's own connection to a display, to look at the helper's windows the way a person
// (or a window manager) would: find them, read their title, size and state, take a picture of
// their content, and ask them to close.
class XDisplayProbe {
public:
    explicit XDisplayProbe(const std::string& display_name);
    ~XDisplayProbe();
    XDisplayProbe(const XDisplayProbe&) = delete;
    XDisplayProbe& operator=(const XDisplayProbe&) = delete;

    bool connected() const { return display_ != nullptr; }

    // The mapped top-level window that process pid owns, if there is exactly one.
    std::optional<std::uint64_t> window_of(pid_t pid);
    // Waits until window_of(pid) answers; none on timeout.
    std::optional<std::uint64_t> wait_window_of(pid_t pid, std::chrono::milliseconds timeout);
    // Waits until pid has no mapped top-level window; false on timeout.
    bool wait_no_window_of(pid_t pid, std::chrono::milliseconds timeout);

    std::string title(std::uint64_t window);
    // Width and height of the window's content.
    std::pair<int, int> size(std::uint64_t window);
    // Whether the window offers one size only (its minimum and maximum size hints agree).
    bool fixed_size(std::uint64_t window);
    // Whether the window asks to be kept above others.
    bool kept_above(std::uint64_t window);
    // True when every pixel of the window's content has the same colour.
    bool one_flat_colour(std::uint64_t window);

    // Resizes the window as a person dragging its corner would (without a window manager,
    // any client may).
    void resize(std::uint64_t window, int width, int height);
    // The close button: a WM_DELETE_WINDOW message, as a window manager sends it.
    void request_close(std::uint64_t window);
    // A window of another application (claiming process fake_pid) that takes the focus.
    std::uint64_t focus_foreign_window(int fake_pid);

    // Polls until condition() holds; false on timeout.
    static bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

private:
    void* display_ = nullptr;
};

}  // namespace orvella::test
