// Bit-exact regression guard: each processor runs a fixed program (defaults, then every
// parameter moved, a rate change and a reset, stereo and mono) and the output bits are hashed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvella/airwindows/processor.h"
#include "output_hashes.h"
#include "sample_hash.h"
#include "test_signal.h"

namespace orvella::airwindows {
namespace {

constexpr std::size_t kFrames = 8192;

using orvella::test::Fnv1a;

// Cuts the buffers into chunks of block samples, with a shorter last chunk; right must be at least
// as long as left.
void run(Processor& p, std::vector<float>& left, std::vector<float>& right, std::size_t block) {
    for (std::size_t at = 0; at < left.size(); at += block) {
        const std::size_t n = std::min(block, left.size() - at);
        p.process(std::span(left).subspan(at, n), std::span(right).subspan(at, n));
    }
}

// Three passes use chunk sizes 100, 128 and 333, so chunk edges fall both on and off the
// 128-sample control blocks. Each pass uses its own program seed, and all outputs go into one
// hash.
std::uint64_t output_hash(std::size_t kind) {
    Processor p = *Processor::create(kind, 48000.0);
    Fnv1a hash;
    auto left = test::program(kFrames, 11), right = test::program(kFrames, 12);
    run(p, left, right, 100);
    hash.add(left);
    hash.add(right);

    // Every parameter away from its default, at another rate.
    for (std::size_t i = 0; i < p.spec().params.size(); ++i) p.set_param(i, 0.15 + 0.1 * double(i));
    p.set_sample_rate(96000.0);
    left = test::program(kFrames, 13), right = test::program(kFrames, 14);
    run(p, left, right, 128);
    hash.add(left);
    hash.add(right);

    // Reset, then mono at 44.1 kHz.
    p.set_sample_rate(44100.0);
    // The reset follows the rate change, so the restarted kernel begins at 44.1 kHz.
    p.reset();
    auto mono = test::program(kFrames, 15);
    for (std::size_t at = 0; at < kFrames; at += 333) {
        p.process_mono(std::span(mono).subspan(at, std::min<std::size_t>(333, kFrames - at)));
    }
    hash.add(mono);
    return hash.value;
}

const test::OutputHash* recorded(std::string_view slug) {
    for (const auto& row : test::kOutputHashes) {
        if (row.slug == slug) return &row;
    }
    // A slug without a row yields null, which the test reports together with the row to add.
    return nullptr;
}

TEST(OutputHashes, EveryProcessorRepeatsItsRecordedBits) {
    const bool print = std::getenv("ORVELLA_PRINT_OUTPUT_HASHES") != nullptr;
    std::string table;
    for (std::size_t kind = 0; kind < kEffectCount; ++kind) {
        if (kernel_maker(kind) == nullptr) continue;  // kernel not part of the engine yet
        const std::string_view slug = EFFECTS[kind].slug;
        const std::uint64_t hash = output_hash(kind);
        // Two fresh processors must hash the same, so no state carries over between runs.
        EXPECT_EQ(hash, output_hash(kind)) << slug << " differs between two runs";
        const std::string row = orvella::test::hash_row(slug, hash);
        table += row;
        // In print mode rows are only collected and nothing is compared.
        if (print) continue;
        const auto* expected = recorded(slug);
        if (expected == nullptr) {
            ADD_FAILURE() << slug << " has no recorded hash; add: " << row;
            continue;
        }
        EXPECT_EQ(hash, expected->hash) << slug << " output bits changed; now " << row;
    }
    if (print) std::printf("inline constexpr OutputHash kOutputHashes[] = {\n%s};\n", table.c_str());
}

}  // namespace
}  // namespace orvella::airwindows
