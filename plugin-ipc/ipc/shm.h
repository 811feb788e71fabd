#pragma once

#include <cstddef>
#include <string>

namespace orvella::ipc {

// A mapped shared-memory object. Owns the mapping: dropping the region unlocks its pages and
// unmaps it. The object's name is never unlinked here; the host application does that.
class Region {
public:
    Region() = default;
    Region(std::string name, void* addr, std::size_t len) : name_(std::move(name)), addr_(addr), len_(len) {}
    Region(Region&& other) noexcept;
    Region& operator=(Region&& other) noexcept;
    ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    const std::string& name() const { return name_; }
    std::byte* addr() const { return static_cast<std::byte*>(addr_); }
    std::size_t len() const { return len_; }

private:
    void release();

    std::string name_;
    void* addr_ = nullptr;
    std::size_t len_ = 0;
};

}  // namespace orvella::ipc
