/*
 * Checks the VST3 state container. Writing puts a magic, then each part's 32-bit little-endian
 * length followed by its bytes; reading accepts a blob only when the header and both stated
 * lengths fit inside it. A local builder makes blobs with chosen lengths and sizes that do not
 * depend on write, so read is tested on hand-made, truncated and wrapping lengths. The last test
 * checks that write refuses parts whose size does not fit in 32 bits.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <vector>

#include "orvella/plugin_host/vst3/state_blob.h"

namespace orvella {
namespace {

using Bytes = std::vector<unsigned char>;

void put_u32(Bytes& out, std::uint32_t v) {
    // Writes the low byte first, so 3 becomes 3, 0, 0, 0.
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<unsigned char>(v >> s));
}

// A blob with the given lengths written into it and `total` bytes in all (zero-filled).
Bytes blob(std::uint32_t c, std::uint32_t k, std::size_t total, std::uint32_t magic = vst3_state::kMagic) {
    Bytes out;
    put_u32(out, magic);
    put_u32(out, c);
    // Component bytes are filled with 0x11, capped at `total` so that a huge c allocates nothing.
    // When c exceeds the room, the final resize cuts off the k field too. For example, blob(4, 5,
    // 21) is 4 magic bytes, 4 for c, four 0x11 bytes, 4 for k and five 0x22 bytes.
    out.resize(8 + std::min<std::size_t>(c, total), 0x11);
    put_u32(out, k);
    out.resize(total, 0x22);
    return out;
}

TEST(Vst3StateBlob, WritesMagicLengthsAndPartsAndReadsThemBack) {
    const Bytes component = {1, 2, 3};
    const Bytes controller = {9, 8};
    auto written = vst3_state::write(component, controller);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written.value(), (Bytes{'O', 'V', 'V', '3', 3, 0, 0, 0, 1, 2, 3, 2, 0, 0, 0, 9, 8}));
    auto parts = vst3_state::read(written.value());
    ASSERT_TRUE(parts);
    EXPECT_EQ(Bytes(parts->component.begin(), parts->component.end()), component);
    EXPECT_EQ(Bytes(parts->controller.begin(), parts->controller.end()), controller);

    // A single-object plugin: no controller bytes, k = 0.
    auto single = vst3_state::write(component, {});
    ASSERT_TRUE(single);
    // The 12 header bytes are the magic and both lengths, so even an empty controller part still
    // has its length written.
    EXPECT_EQ(single.value().size(), 12u + 3u);
}

TEST(Vst3StateBlob, ReadsOnlyBlobsWhoseLengthsFitInside) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool valid;
        std::size_t component, controller;
    };
    // Well-formed in every way except that its first four bytes differ from kMagic.
    Bytes foreign = blob(0, 0, 12, 0x3356564E);  // "NVV3"
    const Case cases[] = {
        {"exactly the header", blob(0, 0, 12), true, 0, 0},
        {"shorter than the header", Bytes{'O', 'V', 'V', '3', 0, 0, 0, 0, 0, 0, 0}, false, 0, 0},
        {"empty", Bytes{}, false, 0, 0},
        {"another magic", foreign, false, 0, 0},
        {"12 + c past the end", blob(10, 0, 21), false, 0, 0},
        {"12 + c + k past the end", blob(10, 1, 22), false, 0, 0},
        {"bytes after the parts are ignored", blob(10, 0, 30), true, 10, 0},
        {"both parts", blob(4, 5, 21), true, 4, 5},
        // Lengths near 2^32 must not wrap around into something that fits.
        {"c of 2^32 - 1", blob(0xFFFFFFFF, 0, 64), false, 0, 0},
        {"k of 2^32 - 1", blob(0, 0xFFFFFFFF, 64), false, 0, 0},
        {"c of 2^32 - 8 (12 + c wraps to 4)", blob(0xFFFFFFF8, 0, 64), false, 0, 0},
    };
    // Validity must match for every case. For a valid blob, the first bytes (0x11 for the
    // component, 0x22 for the controller) show that each part was sliced from the right offset.
    for (const auto& c : cases) {
        auto parts = vst3_state::read(c.bytes);
        ASSERT_EQ(parts.has_value(), c.valid) << c.what;
        if (!parts) continue;
        EXPECT_EQ(parts->component.size(), c.component) << c.what;
        EXPECT_EQ(parts->controller.size(), c.controller) << c.what;
        if (c.component) {
            EXPECT_EQ(parts->component.front(), 0x11) << c.what;
        }
        if (c.controller) {
            EXPECT_EQ(parts->controller.front(), 0x22) << c.what;
        }
    }
}

// A part past 4 GiB would be written with its length wrapped and reported as saved. The part is
// address space that is never touched, so the test needs no memory.
TEST(Vst3StateBlob, RefusesToWriteAPartPastWhatItsLengthCanSay) {
    // One byte more than a 32-bit length can hold: 4294967296.
    const std::size_t size = std::size_t(UINT32_MAX) + 1;
    // A read-only, no-reserve anonymous map that is never touched, so no memory is committed for
    // it.
    void* space = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(space, MAP_FAILED);
    const std::span<const unsigned char> huge(static_cast<const unsigned char*>(space), size);
    auto component = vst3_state::write(huge, {});
    ASSERT_FALSE(component);
    EXPECT_EQ(component.error(),
              "the plugin's component state of 4294967296 bytes is too large to save; a saved state holds at most "
              "4294967295 bytes of each");
    // A one-byte component keeps the component in range, so only the controller is oversized.
    auto controller = vst3_state::write(Bytes{1}, huge);
    ASSERT_FALSE(controller);
    EXPECT_EQ(controller.error(),
              "the plugin's controller state of 4294967296 bytes is too large to save; a saved state holds at "
              "most 4294967295 bytes of each");
    munmap(space, size);
}

}  // namespace
}  // namespace orvella
