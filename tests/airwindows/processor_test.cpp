// The processor's own behaviour, driven through a recording kernel: the control-block
// schedule, parameter and sample-rate sanitising, reset and blow-up recovery.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "orvella/airwindows/processor.h"
#include "recording_kernel.h"

namespace orvella::airwindows {
namespace {

using test::KernelLog;
using test::RecordingKernel;
using Calls = std::vector<std::string>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Recorded {
    // Declared before processor so the log exists when the constructor below hands it to the
    // recording kernel. The test and the kernel share this log.
    std::shared_ptr<KernelLog> log = std::make_shared<KernelLog>();
    Processor processor;

    explicit Recorded(std::size_t kind = kTapeMachine, double rate = 48000.0)
        : processor(*Processor::with_kernel(kind, rate, std::make_unique<RecordingKernel>(log))) {}
};

// Matching is exact in case, whitespace and length: neither a prefix nor a trimmed or recased slug
// finds a kind.
TEST(EffectTable, FindMatchesSlugsExactly) {
    EXPECT_EQ(find("tape-machine"), std::optional<std::size_t>(2));
    for (std::size_t kind = 0; kind < kEffectCount; ++kind) EXPECT_EQ(find(EFFECTS[kind].slug), kind);
    for (const char* text : {"Tape-Machine", "TAPE-MACHINE", "tape-machine ", " tape-machine", "", "tape"}) {
        EXPECT_FALSE(find(text).has_value()) << '"' << text << '"';
    }
}

TEST(EffectTable, RowsHoldTheirParameterLists) {
    EXPECT_EQ(EFFECTS[kPunchComp].params.size(), kMaxParams);
    // Labels may repeat within a list: entries 0 and 4 share one.
    EXPECT_EQ(EFFECTS[kPunchComp].params[0].label, "Thresld");
    EXPECT_EQ(EFFECTS[kPunchComp].params[4].label, "Thresld");
    EXPECT_TRUE(EFFECTS[kSafetyClipper].params.empty());
    EXPECT_TRUE(EFFECTS[kTransformer].params.empty());
    // The default is stored as a 32-bit float, so it reads back as the float nearest 0.772,
    // widened.
    EXPECT_EQ(double(EFFECTS[kConsoleChannel].params[0].default_value), 0.7720000147819519);
    const std::vector<std::string_view> tape_keys = {"input", "soften", "headBump", "flutter", "output", "mix"};
    ASSERT_EQ(EFFECTS[kTapeMachine].params.size(), tape_keys.size());
    for (std::size_t i = 0; i < tape_keys.size(); ++i) EXPECT_EQ(EFFECTS[kTapeMachine].params[i].key, tape_keys[i]);
    EXPECT_EQ(EFFECTS[kTapeMachine].params[2].label, "Head B");
    EXPECT_EQ(EFFECTS[kTapeMachine].kernel, "ToTape6");
}

TEST(Processor, RefusesKindsOutsideTheTable) {
    // Kind 15 lies outside the table. A null kernel is refused as well, even for a valid kind.
    EXPECT_FALSE(Processor::create(15, 48000.0).has_value());
    EXPECT_FALSE(Processor::with_kernel(15, 48000.0, std::make_unique<RecordingKernel>(std::make_shared<KernelLog>())));
    EXPECT_FALSE(Processor::with_kernel(0, 48000.0, nullptr).has_value());
    EXPECT_FALSE(Processor::by_slug("no-such-processor", 48000.0).has_value());
}

TEST(Processor, StartsWithTableDefaultsAndZerosBeyond) {
    Recorded punch(kPunchComp);
    for (std::size_t i = 0; i < kMaxParams; ++i) {
        EXPECT_EQ(punch.processor.params()[i], EFFECTS[kPunchComp].params[i].default_value);
    }
    Recorded tape(kTapeMachine);
    EXPECT_EQ(tape.processor.params()[5], 1.0f);
    // Tape has six parameters, so slots 6 and 7 stay zero while slot 5 holds its default of 1.
    EXPECT_EQ(tape.processor.params()[6], 0.0f);
    EXPECT_EQ(tape.processor.params()[7], 0.0f);
}

TEST(Processor, SetParamSanitisesValues) {
    Recorded console(kConsoleChannel);
    struct Case {
        double value;
        float stored;
    };
    for (const Case& c : {Case{kNaN, 0.772f}, Case{1.7, 1.0f}, Case{-3.0, 0.0f}, Case{kInf, 0.772f},
                          Case{-kInf, 0.772f}, Case{0.25, 0.25f}, Case{0.1, 0.1f}}) {
        // Each case starts from 0.5. This shows that NaN and infinities fall back to the default
        // 0.772 rather than keeping the previous value, while finite values are clamped to 0..1.
        console.processor.set_param(0, 0.5);
        console.processor.set_param(0, c.value);
        EXPECT_EQ(console.processor.params()[0], c.stored) << c.value;
    }
    console.processor.set_param(1, 0.5);  // beyond the one-entry list
    EXPECT_EQ(console.processor.params()[1], 0.0f);
}

TEST(Processor, KindsWithoutParametersIgnoreEverySetParam) {
    for (std::size_t kind : {kSafetyClipper, kTransformer}) {
        Recorded r(kind);
        for (std::size_t i = 0; i < kMaxParams; ++i) r.processor.set_param(i, 0.75);
        // Every slot stays zero.
        EXPECT_EQ(r.processor.params(), Params{}) << kind;
    }
}

TEST(Processor, SampleRateIsClampedRoundedOrReplaced) {
    struct Case {
        double requested, stored;
    };
    // Rates are clamped to 1000..1536000, non-finite or non-positive ones become 44100, and the
    // rest are rounded to float: 44100.3 is stored as 44100.30078125.
    for (const Case& c : {Case{500.0, 1000.0}, Case{2000000.0, 1536000.0}, Case{0.0, 44100.0}, Case{-48000.0, 44100.0},
                          Case{kInf, 44100.0}, Case{-kInf, 44100.0}, Case{kNaN, 44100.0},
                          Case{44100.3, 44100.30078125}, Case{96000.0, 96000.0}}) {
        Recorded r;
        r.processor.set_sample_rate(c.requested);
        EXPECT_EQ(r.processor.sample_rate(), c.stored) << c.requested;
        // The constructor applies the same rule as the setter.
        EXPECT_EQ(Recorded(kTapeMachine, c.requested).processor.sample_rate(), c.stored) << c.requested;
    }
}

TEST(Processor, BeginsAControlBlockEvery128SamplesAcrossCalls) {
    Recorded r;
    std::vector<float> a(100), b(100);
    for (int call = 0; call < 3; ++call) r.processor.process(a, b);
    // Three calls of 100 samples each. The second call runs 28 samples to reach 128, begins the
    // next block and runs 72; the third runs 56 to reach 256, begins, then runs 44, leaving
    // position 44.
    EXPECT_EQ(r.log->calls, (Calls{"begin@0", "run:100", "run:28", "begin@128", "run:72", "run:56", "begin@256",
                                   "run:44"}));
    EXPECT_EQ(r.processor.position(), 300u % 128u);
}

TEST(Processor, ProcessesTheShorterChannelOnly) {
    Recorded r;
    std::vector<float> left(300, 7.0f), right(200, 7.0f);
    r.processor.process(left, right);
    // Only the shorter 200 samples are processed: a full block of 128, then 72, which is also the
    // new position. Samples from 200 onward keep their 7.0.
    EXPECT_EQ(r.log->calls, (Calls{"begin@0", "run:128", "begin@128", "run:72"}));
    EXPECT_EQ(r.processor.position(), 72u);
    EXPECT_EQ(left[199], 200.0f);
    for (std::size_t i = 200; i < left.size(); ++i) ASSERT_EQ(left[i], 7.0f) << i;
}

TEST(Processor, EmptyInputCallsNothing) {
    Recorded r;
    std::vector<float> left(16), none;
    r.processor.process(left, none);
    r.processor.process_mono(none);
    // An empty channel means there is nothing to do, so not even begin is called.
    EXPECT_TRUE(r.log->calls.empty());
}

TEST(Processor, KernelSeesChangesAtTheNextBlockStart) {
    Recorded r;
    std::vector<float> a(100), b(100);
    r.processor.process(a, b);
    r.processor.set_param(0, 0.25);
    r.processor.set_sample_rate(96000.0);
    r.processor.process(a, b);
    ASSERT_EQ(r.log->begun_with.size(), 2u);
    // Changes made between calls reach begin only at the next block start at 128. The first begin
    // saw the default 0.5 and 48 kHz.
    EXPECT_EQ(r.log->begun_with[0][0], 0.5f);
    EXPECT_EQ(r.log->begun_rates[0], 48000.0);
    EXPECT_EQ(r.log->begun_with[1][0], 0.25f);
    EXPECT_EQ(r.log->begun_rates[1], 96000.0);
}

TEST(Processor, ResetStartsAFreshControlBlock) {
    Recorded r;
    std::vector<float> a(50), b(50);
    r.processor.process(a, b);
    r.processor.reset();
    EXPECT_EQ(r.processor.position(), 0u);
    r.processor.process(a, b);
    // The kernel reset is logged at 50 samples, and the next call begins a new block there instead
    // of waiting for 128.
    EXPECT_EQ(r.log->calls, (Calls{"begin@0", "run:50", "reset@50", "begin@50", "run:50"}));
}

TEST(Processor, BlowUpRestartsTheKernelAfterTheChunkWithoutMovingTheBlock) {
    Recorded r;
    r.log->blow_up_on_run = {1};
    std::vector<float> a(300), b(300);
    r.processor.process(a, b);
    // The second run, over samples 128 to 255, blows up. After that chunk the kernel is reset and
    // begun at 256, and the regular block start at 256 then begins it again, giving two begins in
    // a row.
    EXPECT_EQ(r.log->calls, (Calls{"begin@0", "run:128", "begin@128", "run:128", "reset@256", "begin@256",
                                   "begin@256", "run:44"}));
    EXPECT_EQ(r.processor.position(), 44u);
    // What the kernel wrote before it reported the blow-up stays.
    EXPECT_EQ(a[255], 256.0f);
}

TEST(Processor, BlowUpInsideABlockKeepsTheBlockCount) {
    Recorded r;
    r.log->blow_up_on_run = {0};
    std::vector<float> a(100), b(100);
    r.processor.process(a, b);
    r.processor.process(a, b);
    // The blow-up in the first 100 samples restarts the kernel at 100, but the next block still
    // starts at 128, after 28 more samples.
    EXPECT_EQ(r.log->calls, (Calls{"begin@0", "run:100", "reset@100", "begin@100", "run:28", "begin@128", "run:72"}));
}

TEST(Processor, MonoRunsAsDualMonoThroughScratch) {
    Recorded r;
    std::vector<float> samples(300);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(i) * 0.5f;
    const std::vector<float> input = samples;
    r.processor.process_mono(samples);
    // Mono runs on the same 128-sample schedule: the right channel is a scratch copy of the input,
    // and the left output is written back.
    EXPECT_EQ(r.log->calls, (Calls{"begin@0", "run:128", "begin@128", "run:128", "begin@256", "run:44"}));
    EXPECT_EQ(r.log->right_inputs, input);  // the right channel is a copy of the input
    for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], float(i) + 1.0f);  // left result kept
    EXPECT_EQ(r.processor.position(), 44u);
}

TEST(Processor, MonoBlowUpRestartsLikeStereo) {
    Recorded r;
    r.log->blow_up_on_run = {0};
    std::vector<float> samples(130);
    r.processor.process_mono(samples);
    // A blow-up in the first mono chunk restarts the kernel at 128, with the same double begin as
    // in stereo.
    EXPECT_EQ(r.log->calls, (Calls{"begin@0", "run:128", "reset@128", "begin@128", "begin@128", "run:2"}));
}

}  // namespace
}  // namespace orvella::airwindows
