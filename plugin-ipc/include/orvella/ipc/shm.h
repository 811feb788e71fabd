#pragma once

#include <cstddef>
#include <string>

namespace orvella::ipc {

// A mapped shared-memory object. Owns the mapping: dropping it unlocks and unmaps the pages.
// The name is kept for messages only; the helper never unlinks a channel's name (the host does).
class Region {
public:
    Region() = default;
    Region(std::string name, void* addr, std::size_t len) : name_(std::move(name)), addr_(addr), len_(len) {}
    Region(Region&& other) noexcept;
    Region& operator=(Region&& other) noexcept;
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    ~Region();

    const std::string& name() const { return name_; }
    std::byte* addr() const { return static_cast<std::byte*>(addr_); }
    std::size_t len() const { return len_; }
    bool mapped() const { return addr_ != nullptr; }

private:
    void release();

    std::string name_;
    void* addr_ = nullptr;
    std::size_t len_ = 0;
};

}  // namespace orvella::ipc
