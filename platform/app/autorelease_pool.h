#pragma once

namespace orvella::platform {

// Bounds the lifetime of temporary objects that framework or plugin code creates inside a
// scope. Nothing on this platform defers releases, so the scope is empty; callers still open
// one wherever such objects may be made, so the code keeps its shape on a Mac.
class AutoreleasePool {
public:
    AutoreleasePool() {}
    ~AutoreleasePool() {}
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;
};

}  // namespace orvella::platform
