/*
 * A growable in-memory byte stream whose position may lie past the end of the data. A read there
 * returns zero bytes, a write there zero-fills the gap, and seek accepts any target that is not
 * negative. Growth is capped at kMaxSize.
 */
#include "orvella/plugin_host/vst3/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orvella {

using namespace vst3;

tresult MemoryStream::read(void* buffer, int32 num_bytes, int32* num_bytes_read) {
    if (!buffer || num_bytes < 0) return kInvalidArgument;
    // A position beyond the data is treated as the end, so the read returns kResultOk with 0
    // bytes.
    const std::uint64_t start = std::min<std::uint64_t>(position_, data_.size());
    const std::uint64_t n = std::min<std::uint64_t>(data_.size() - start, std::uint64_t(num_bytes));
    if (n > 0) std::memcpy(buffer, data_.data() + start, n);
    position_ = start + n;
    if (num_bytes_read) *num_bytes_read = static_cast<int32>(n);
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 num_bytes, int32* num_bytes_written) {
    if (!buffer || num_bytes < 0) return kInvalidArgument;
    // position_ never exceeds INT64_MAX, so the sum cannot wrap.
    const std::uint64_t end = position_ + std::uint64_t(num_bytes);
    // Refused before any change, so the data and the position stay as they were.
    if (end > kMaxSize) return kOutOfMemory;
    // Example: with 4 bytes and position 10, writing 2 bytes resizes to 12 and leaves zeros at
    // 4..9.
    if (data_.size() < end) data_.resize(end, 0);
    if (num_bytes > 0) std::memcpy(data_.data() + position_, buffer, std::size_t(num_bytes));
    position_ = end;
    if (num_bytes_written) *num_bytes_written = num_bytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    switch (mode) {
        case kIBSeekSet: base = 0; break;
        case kIBSeekCur: base = static_cast<int64>(position_); break;
        case kIBSeekEnd: base = static_cast<int64>(data_.size()); break;
        default: return kInvalidArgument;
    }
    int64 target = 0;
    // On overflow the target saturates. A negative result is then refused, while a positive one
    // sets the position to INT64_MAX.
    if (__builtin_add_overflow(base, pos, &target)) {
        target = pos < 0 ? std::numeric_limits<int64>::min() : std::numeric_limits<int64>::max();
    }
    // A negative target is refused and the position is left unchanged.
    if (target < 0) return kInvalidArgument;
    position_ = static_cast<std::uint64_t>(target);
    if (result) *result = target;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (!pos) return kInvalidArgument;
    *pos = static_cast<int64>(position_);
    return kResultOk;
}

}  // namespace orvella
