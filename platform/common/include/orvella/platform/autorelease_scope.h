#pragma once

namespace orvella::platform {

// Bounds the lifetime of temporary objects that plugin code creates while the host calls it.
// On macOS this is an autorelease pool of the object runtime; here there is no such runtime,
// so the scope does nothing. Host code opens one around every call into plugin code, so the
// real pool can replace this type without touching the callers.
class AutoreleaseScope {
public:
    // User-provided so that a scope declared only for its lifetime is not flagged as unused.
    AutoreleaseScope() noexcept {}
    ~AutoreleaseScope() {}
    AutoreleaseScope(const AutoreleaseScope&) = delete;
    AutoreleaseScope& operator=(const AutoreleaseScope&) = delete;
};

}  // namespace orvella::platform
