/*
 * Owns one mapping; moves hand it over and leave the source empty, so the source's destructor
 * releases nothing.
 */
#include "ipc/shm.h"

#include <sys/mman.h>

#include <utility>

namespace orvella::ipc {

Region::Region(Region&& other) noexcept
    : name_(std::move(other.name_)), addr_(std::exchange(other.addr_, nullptr)), len_(std::exchange(other.len_, 0)) {}

Region& Region::operator=(Region&& other) noexcept {
    if (this != &other) {
        // The current mapping is released before the other's is taken, so reassignment does not
        // leak it.
        release();
        name_ = std::move(other.name_);
        addr_ = std::exchange(other.addr_, nullptr);
        len_ = std::exchange(other.len_, 0);
    }
    return *this;
}

Region::~Region() { release(); }

void Region::release() {
    if (!addr_) return;
    munlock(addr_, len_);
    munmap(addr_, len_);
    // Reset so a second release does nothing.
    addr_ = nullptr;
    len_ = 0;
}

}  // namespace orvella::ipc
