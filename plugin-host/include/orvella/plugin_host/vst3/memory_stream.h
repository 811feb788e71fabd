#pragma once

#include <cstdint>
#include <vector>

#include "orvella/plugin_host/vst3/host_object.h"
#include "orvella/vst3/base.h"

namespace orvella {

// A growable byte stream for one transfer of saved state. A plugin may seek past the end and
// write there (the gap is zero-filled), but the data never grows beyond kMaxSize: a plugin that
// seeks far out and writes gets an error instead of making the helper allocate without bound.
// Used by one thread at a time.
class MemoryStream final : public HostObject<MemoryStream, vst3::IBStream> {
public:
    static constexpr std::uint64_t kMaxSize = std::uint64_t(1) << 32;  // 4 GiB

    static Ref<MemoryStream> create(std::vector<unsigned char> bytes = {}) {
        return Ref<MemoryStream>::adopt(new MemoryStream(std::move(bytes)));
    }

    vst3::tresult read(void* buffer, vst3::int32 num_bytes, vst3::int32* num_bytes_read) override;
    // kOutOfMemory, with nothing written, when the data would grow past kMaxSize.
    vst3::tresult write(void* buffer, vst3::int32 num_bytes, vst3::int32* num_bytes_written) override;
    vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult tell(vst3::int64* pos) override;

    const std::vector<unsigned char>& data() const { return data_; }
    std::vector<unsigned char> take_data() { return std::move(data_); }
    std::uint64_t position() const { return position_; }
    void rewind() { position_ = 0; }

private:
    friend class HostObject<MemoryStream, vst3::IBStream>;
    explicit MemoryStream(std::vector<unsigned char> bytes) : data_(std::move(bytes)) {}
    ~MemoryStream() = default;

    std::vector<unsigned char> data_;
    std::uint64_t position_ = 0;
};

}  // namespace orvella
