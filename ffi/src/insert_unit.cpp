// The exported engine functions. Every body but ov_insert_free runs under a guard: whatever the
// engine throws (a broken contract, std::bad_alloc) is turned into the function's failure value
// with the internal-error message, so nothing crosses the C boundary.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "orvella.h"
#include "orvella/buffer.h"
#include "orvella/factory.h"
#include "orvella/text.h"
#include "status.h"

// One exported handle: the insert plus a two-channel staging buffer of block frames, through which
// process copies the caller's planar audio in pieces.
struct OvInsert {
    std::unique_ptr<orvella::Insert> insert;  // released first
    orvella::AudioBuffer buffer;              // two channels of `block` frames
    std::size_t block = 1;

    // Members are otherwise destroyed in reverse declaration order, which would free the insert
    // last; resetting it here frees it before the buffer.
    ~OvInsert() { insert.reset(); }
};

namespace {

using orvella::ffi::kInternalErrorMessage;

constexpr double kMinRate = 8000.0;
constexpr double kMaxRate = 768000.0;
// Upper bound on the frames staged at once; ov_insert_new clamps max_frames to 1..kMaxBlock.
constexpr std::size_t kMaxBlock = 65536;

// Runs body and turns any exception into failure, recording the constant internal-error text
// through the setter that never allocates.
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        orvella::ffi::set_last_error_static(kInternalErrorMessage);
        return failure;
    }
}

// Checks the kind, then the rate, then asks the factory, each failure leaving its own message;
// success leaves the thread's last error as it was. The insert is prepared before the handle
// exists, so a throw there frees it through its unique_ptr.
OvInsert* new_insert(const char* kind, uint32_t max_frames, double sample_rate) {
    if (kind == nullptr || !orvella::text::is_valid_utf8(kind)) {
        orvella::ffi::set_last_error_static("no effect kind");
        return nullptr;
    }
    const std::string kind_text(kind);
    if (!std::isfinite(sample_rate) || sample_rate < kMinRate || sample_rate > kMaxRate) {
        // number_text writes the rate without an exponent, so 4000 gives "4000 Hz is not a sample
        // rate".
        orvella::ffi::set_last_error(orvella::text::number_text(sample_rate) + " Hz is not a sample rate");
        return nullptr;
    }
    auto insert = orvella::build_insert(kind_text, {});
    if (!insert) {
        orvella::ffi::set_last_error("\"" + kind_text + "\" is not an effect this engine runs");
        return nullptr;
    }
    // max_frames 0 becomes 1 and 100000 becomes 65536; the staging buffer is sized to match.
    const std::size_t block = std::clamp<std::size_t>(max_frames, 1, kMaxBlock);
    insert->prepare(sample_rate, block);
    auto handle = std::make_unique<OvInsert>();
    handle->buffer = orvella::AudioBuffer(2, block);
    handle->block = block;
    handle->insert = std::move(insert);
    return handle.release();
}

int32_t process(OvInsert& handle, float* left, float* right, uint32_t frames) {
    orvella::AudioBuffer& buffer = handle.buffer;
    std::size_t done = 0;
    while (done < frames) {
        // Pieces never exceed the staging buffer: 1000 frames with block 256 run as 256, 256, 256
        // and 232.
        const std::size_t chunk = std::min<std::size_t>(frames - done, handle.block);
        buffer.set_frames(chunk);
        auto ch0 = buffer.channel_mut(0);
        auto ch1 = buffer.channel_mut(1);
        std::copy_n(left + done, chunk, ch0.begin());
        // Without right, the left samples feed both channels and only channel 0 is written back.
        std::copy_n((right ? right : left) + done, chunk, ch1.begin());
        handle.insert->process(buffer, 0, chunk);
        std::copy_n(buffer.channel(0).begin(), chunk, left + done);
        if (right) std::copy_n(buffer.channel(1).begin(), chunk, right + done);
        done += chunk;
    }
    return 0;
}

}  // namespace

extern "C" {

OvInsert* ov_insert_new(const char* kind, uint32_t max_frames, double sample_rate) {
    return guarded<OvInsert*>(nullptr, [&] { return new_insert(kind, max_frames, sample_rate); });
}

void ov_insert_free(OvInsert* handle) { delete handle; }

uint32_t ov_insert_latency(const OvInsert* handle) {
    if (handle == nullptr) return 0;
    return guarded<uint32_t>(0, [&] {
        const std::size_t frames = handle->insert->latency_frames();
        // A latency too large for the 32-bit result reads as its largest value.
        return uint32_t(std::min<std::size_t>(frames, std::numeric_limits<uint32_t>::max()));
    });
}

int32_t ov_insert_process(OvInsert* handle, float* left, float* right, uint32_t frames) {
    if (handle == nullptr || left == nullptr) return -1;
    // An empty call succeeds without reaching the insert.
    if (frames == 0) return 0;
    return guarded<int32_t>(-99, [&] { return process(*handle, left, right, frames); });
}

void ov_insert_reset(OvInsert* handle) {
    if (handle == nullptr) return;
    guarded<int>(0, [&] {
        handle->insert->reset();
        return 0;
    });
}

int32_t ov_insert_set_param(OvInsert* handle, const char* key, double value) {
    if (handle == nullptr || key == nullptr || !std::isfinite(value)) return -1;
    const std::string_view key_text(key, std::strlen(key));
    if (!orvella::text::is_valid_utf8(key_text)) return -1;
    return guarded<int32_t>(-99, [&] { return handle->insert->set_parameter(key_text, value) ? 0 : -6; });
}

}  // extern "C"
