// Properties every effect kind must have, checked over every name the factory builds (built-in
// kinds and processor slugs alike), through the exported C interface as the front end uses it.
// A kind that legitimately breaks a property is listed in kExemptions with its reason.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "audio_path_probe.h"
#include "orvella.h"
#include "orvella/factory.h"
#include "test_signal.h"

namespace {

// One value per property checked over every buildable kind. Each fixture below is tied to exactly
// one of them.
enum class Property { SplitInvariance, Reset, DualMono, AudioPathHygiene, FiniteOutput };

struct Exemption {
    std::string_view kind;
    Property property;
    std::string_view reason;
};

// Add a row only with the reason the kind cannot have the property, as
// {"kind", Property::SplitInvariance, "why"}. No kind needs one today.
const std::vector<Exemption> kExemptions = {};

// Linear search. The first row matching both kind and property wins; null means the property is
// checked.
const Exemption* exemption(std::string_view kind, Property property) {
    for (const Exemption& e : kExemptions)
        if (e.kind == kind && e.property == property) return &e;
    return nullptr;
}

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 24000;

struct Stereo {
    std::vector<float> left, right;
};

Stereo input_signal(float gain = 1.0f) {
    // Seeds 1 and 2 give the two channels different content, so a left/right mix-up shows.
    Stereo s{orvella::test::programme_signal(kFrames, kRate, 1), orvella::test::programme_signal(kFrames, kRate, 2)};
    for (auto* ch : {&s.left, &s.right})
        for (float& v : *ch) v *= gain;
    return s;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Returns the index of the first bitwise mismatch, or a.size() when there is none. Used only for
// failure messages.
std::size_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
    return a.size();
}

class Insert {
public:
    // Wraps the C handle. ov_insert_new can return null, which tests check together with
    // ov_last_error().
    Insert(const std::string& kind, uint32_t max_frames) : h_(ov_insert_new(kind.c_str(), max_frames, kRate)) {}
    ~Insert() { ov_insert_free(h_); }
    // Copying is deleted because each copy's destructor would free the same handle.
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;
    OvInsert* get() const { return h_; }

    // Processes the whole signal in calls whose sizes cycle through `calls`.
    void run(Stereo& s, const std::vector<std::size_t>& calls, bool mono = false) {
        std::size_t done = 0, i = 0;
        while (done < s.left.size()) {
            // Call sizes cycle through `calls`, and the last call is cut to the frames left.
            const std::size_t n = std::min(calls[i++ % calls.size()], s.left.size() - done);
            // A null right pointer asks for mono processing. An ASSERT failure here returns only
            // from run(), not from the calling test.
            ASSERT_EQ(ov_insert_process(h_, s.left.data() + done, mono ? nullptr : s.right.data() + done, uint32_t(n)), 0);
            done += n;
        }
    }

private:
    OvInsert* h_;
};

// One fixture per property; a kind exempt from it is skipped with the exemption's reason.
template <Property P>
class CrossKind : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Skips the test for this kind when an exemption row exists, reporting the row's reason.
        if (const Exemption* e = exemption(GetParam(), P)) GTEST_SKIP() << e->reason;
    }
};

using SplitInvariance = CrossKind<Property::SplitInvariance>;
using ResetLikeFresh = CrossKind<Property::Reset>;
using DualMono = CrossKind<Property::DualMono>;
using AudioPathHygiene = CrossKind<Property::AudioPathHygiene>;
using FiniteOutput = CrossKind<Property::FiniteOutput>;

TEST_P(SplitInvariance, OutputDoesNotDependOnCallSizesOrMaxFrames) {
    Stereo reference = input_signal();
    {
        Insert insert(GetParam(), 4096);
        ASSERT_NE(insert.get(), nullptr) << ov_last_error();
        // The reference is a single 24000-frame call, larger than the 4096 max frames. Matching it
        // requires the interface to handle calls above the maximum with the same result.
        insert.run(reference, {kFrames});
    }
    const struct {
        uint32_t max_frames;
        std::vector<std::size_t> calls;
    } splits[] = {
        {128, {128}},
        {128, {1, 7, 128, 300, 1000, 64}},
        {37, {64, 5, 37, 1}},
        {65536, {4095, 1, 333}},
    };
    for (const auto& split : splits) {
        Stereo out = input_signal();
        Insert insert(GetParam(), split.max_frames);
        insert.run(out, split.calls);
        EXPECT_TRUE(same_bits(out.left, reference.left))
            << "max frames " << split.max_frames << ": left differs from frame " << first_difference(out.left, reference.left);
        EXPECT_TRUE(same_bits(out.right, reference.right))
            << "max frames " << split.max_frames << ": right differs from frame "
            << first_difference(out.right, reference.right);
    }
}

TEST_P(ResetLikeFresh, ResetGivesAFreshInsertsOutput) {
    Stereo fresh = input_signal();
    {
        Insert insert(GetParam(), 512);
        insert.run(fresh, {512});
    }
    Insert insert(GetParam(), 512);
    // The history is quieter and has its left channel reversed, so the state left behind differs
    // from anything the fresh run saw.
    Stereo history = input_signal(0.7f);
    std::reverse(history.left.begin(), history.left.end());
    insert.run(history, {512});
    // After the reset, the output for the standard input must equal a never-used insert's output
    // exactly.
    ov_insert_reset(insert.get());
    Stereo after = input_signal();
    insert.run(after, {512});
    EXPECT_TRUE(same_bits(after.left, fresh.left)) << "differs from frame " << first_difference(after.left, fresh.left);
    EXPECT_TRUE(same_bits(after.right, fresh.right));
}

TEST_P(DualMono, MonoIsTheLeftOfDualMono) {
    Stereo dual = input_signal();
    // Feeding identical channels in stereo gives the reference left for the mono run.
    dual.right = dual.left;
    {
        Insert insert(GetParam(), 256);
        insert.run(dual, {256});
    }
    Stereo mono = input_signal();
    const std::vector<float> right_before = mono.right;
    Insert insert(GetParam(), 256);
    insert.run(mono, {256}, /*mono=*/true);
    EXPECT_TRUE(same_bits(mono.left, dual.left)) << "differs from frame " << first_difference(mono.left, dual.left);
    // In mono only the left pointer is processed, so the right buffer must keep its original
    // contents.
    EXPECT_TRUE(same_bits(mono.right, right_before)) << "right must not be touched in mono";
}

TEST_P(AudioPathHygiene, ProcessAndSetParamNeitherAllocateNorLock) {
    Insert insert(GetParam(), 256);
    ASSERT_NE(insert.get(), nullptr);
    Stereo s = input_signal();
    std::size_t allocations = 0, locks = 0;
    {
        // The probe counts allocations and locks only while it is in scope, so the counts are read
        // before it is destroyed.
        orvella::test::AudioPathProbe probe;
        for (std::size_t done = 0; done < kFrames; done += 256) {
            const auto n = uint32_t(std::min<std::size_t>(256, kFrames - done));
            ov_insert_process(insert.get(), s.left.data() + done, s.right.data() + done, n);
            // Parameters are set between every call, including keys a kind may not have. Return
            // values are ignored, since only allocations and locks are counted.
            for (const char* key : {"mix", "gain", "frequency", "threshold", "output", "noSuchKey"})
                ov_insert_set_param(insert.get(), key, 0.5);
        }
        allocations = probe.allocations();
        locks = probe.locks();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
}

TEST_P(FiniteOutput, FiniteInputGivesFiniteOutput) {
    // Gains of 1, 8 (well above full scale) and 1e-20 (very small values) stress saturation and
    // underflow paths.
    for (float gain : {1.0f, 8.0f, 1e-20f}) {
        Stereo s = input_signal(gain);
        Insert insert(GetParam(), 512);
        insert.run(s, {512});
        for (std::size_t i = 0; i < kFrames; ++i) {
            ASSERT_TRUE(std::isfinite(s.left[i]) && std::isfinite(s.right[i])) << "gain " << gain << ", frame " << i;
        }
    }
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    // Hyphens are replaced by underscores because gtest parameter names may contain only letters,
    // digits and underscores.
    std::string name = info.param;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// Every name the factory can build, read once when the test binary starts. All five suites are
// instantiated over it.
const std::vector<std::string> kKinds = orvella::buildable_kind_names();

INSTANTIATE_TEST_SUITE_P(Kinds, SplitInvariance, ::testing::ValuesIn(kKinds), test_name);
INSTANTIATE_TEST_SUITE_P(Kinds, ResetLikeFresh, ::testing::ValuesIn(kKinds), test_name);
INSTANTIATE_TEST_SUITE_P(Kinds, DualMono, ::testing::ValuesIn(kKinds), test_name);
INSTANTIATE_TEST_SUITE_P(Kinds, AudioPathHygiene, ::testing::ValuesIn(kKinds), test_name);
INSTANTIATE_TEST_SUITE_P(Kinds, FiniteOutput, ::testing::ValuesIn(kKinds), test_name);

}  // namespace
