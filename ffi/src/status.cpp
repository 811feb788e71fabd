/*
 * Keeps one last-error record per thread: its text pointer names either a constant string or the
 * record's own copy, and ov_last_error returns that pointer.
 */
#include "status.h"

#include "orvella.h"

namespace orvella::ffi {

namespace {

struct LastError {
    std::string owned;
    const char* text = "";
};

thread_local LastError tls_last_error;

}  // namespace

void set_last_error_static(const char* text) noexcept {
    tls_last_error.text = text;
    tls_last_error.owned.clear();
}

void set_last_error(std::string text) noexcept {
    tls_last_error.owned = std::move(text);
    // text stays valid until this thread's next setter call replaces or clears owned.
    tls_last_error.text = tls_last_error.owned.c_str();
}

const char* last_error() noexcept { return tls_last_error.text; }

}  // namespace orvella::ffi

extern "C" const char* ov_last_error(void) { return orvella::ffi::last_error(); }
