/*
 * Drives the audio unit's render-resource allocation through TestHost against the recording
 * FakeEngine. Each test checks which engine calls an allocation, render, reset, deallocation or
 * destruction makes, what gets logged, and the latency and render status left behind. Fault
 * switches on AUStandInFaults, and failNew on the engine, make chosen steps fail. The engine is
 * one process-wide instance, so tests compare its call list and live handle count after arranging
 * exactly the calls they expect.
 */
#include <gtest/gtest.h>

#include "AudioToolbox/StandInFaults.h"
#include "os/log.h"
#include "test_host.h"

namespace orvella::au::test {
namespace {

using Summary = std::vector<std::string>;

// The fixture hands every test the same FakeEngine. TearDown disarms the faults because a failing
// ASSERT returns early and could otherwise leave a fault armed for the next test.
class EffectUnitAllocation : public ::testing::Test {
protected:
    void TearDown() override { AUStandInFaults::shared().clear(); }
    FakeEngine& engine = FakeEngine::instance();
};

TEST_F(EffectUnitAllocation, BuildsTheInsertForTheOutputRateAndMaximumFrames) {
    TestHost host;
    ASSERT_TRUE(host.setFormats(1, 48000));
    // The maximum set here is the frame count the engine's new call receives, as the expected
    // summary shows.
    host.unit().setMaximumFramesToRender(1024);
    engine.latencyFrames = 480;
    // OSLogCapture collects the entries logged while it lives, so a successful allocation must log
    // nothing.
    OSLogCapture log;
    ASSERT_EQ(host.allocate(), noErr);
    EXPECT_EQ(engine.summary(), (Summary{"new tape-machine 1024 48000"}));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(host.unit().renderResourcesAllocated());
    // Latency is reported in seconds: 480 frames at 48000 Hz gives 0.01.
    EXPECT_DOUBLE_EQ(host.unit().latency(), 0.01);
    // Above the maximum: refused before anything else happens.
    EXPECT_EQ(host.render(1025), kAudioUnitErr_TooManyFramesToProcess);
    // No input pull and no parameter set reached the engine, so the frame check runs before
    // either. The exact maximum of 1024 frames still renders.
    EXPECT_EQ(host.pulls, 0);
    EXPECT_TRUE(engine.callsOf("set").empty());
    EXPECT_EQ(host.render(1024), noErr);
}

// One row per way allocation can fail: the bus formats, which of the three faults to arm, the
// status allocate must return, the single error message expected, and the engine calls expected in
// order.
struct FailureCase {
    const char* what;
    unsigned inChannels, outChannels;
    double inRate, outRate;
    bool engineFails, bufferFails, baseFails;
    long code;
    std::string message;  // "" when nothing is logged
    Summary calls;
};

TEST_F(EffectUnitAllocation, FailurePaths) {
    // Format refusals never reach the engine, and the mismatched-rate message reports the output
    // rate. An engine refusal leaves only its new call. A missing input buffer frees the handle
    // just made (id 1). A failed base allocation logs nothing and calls nothing, so it comes
    // before the engine is asked.
    const std::vector<FailureCase> cases{
        {"mono in, stereo out", 1, 2, 44100, 44100, false, false, false, kAudioUnitErr_FormatNotSupported,
         "format refused: 1 in, 2 out at 44100.000000 Hz", {}},
        {"stereo in, mono out", 2, 1, 48000, 48000, false, false, false, kAudioUnitErr_FormatNotSupported,
         "format refused: 2 in, 1 out at 48000.000000 Hz", {}},
        {"two rates", 2, 2, 44100, 96000, false, false, false, kAudioUnitErr_FormatNotSupported,
         "format refused: 2 in, 2 out at 96000.000000 Hz", {}},
        {"engine refuses", 2, 2, 48000, 48000, true, false, false, kAudioUnitErr_FailedInitialization,
         "engine insert tape-machine failed to start at 48000.000000 Hz, 4096 frames", {"new tape-machine 4096 48000"}},
        {"no input buffer", 1, 1, 22050, 22050, false, true, false, kAudioUnitErr_FailedInitialization,
         "no input buffer for 4096 frames", {"new tape-machine 4096 22050", "free 1"}},
        {"base allocation", 2, 2, 44100, 44100, false, false, true, kAudioUnitErr_FailedInitialization, "", {}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        ASSERT_TRUE(host.setBusFormat(AUAudioUnitBusTypeInput, AVAudioFormat::standardFormat(c.inRate, c.inChannels)));
        ASSERT_TRUE(host.setBusFormat(AUAudioUnitBusTypeOutput, AVAudioFormat::standardFormat(c.outRate, c.outChannels)));
        engine.failNew = c.engineFails;
        AUStandInFaults::shared().pcmBuffer.fail = c.bufferFails ? 1 : 0;
        AUStandInFaults::shared().renderAllocation.fail = c.baseFails ? 1 : 0;
        OSLogCapture log;
        EXPECT_EQ(host.allocate(), c.code);
        const auto entries = log.entries();
        if (c.message.empty()) {
            EXPECT_TRUE(entries.empty());
        } else {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, c.message);
            EXPECT_EQ(entries[0].type, OS_LOG_TYPE_ERROR);
            EXPECT_EQ(entries[0].category, "allocate");
            EXPECT_EQ(entries[0].subsystem, "com.brindlewick.orvella.tape-machine");
        }
        // Whatever failed, no handle stays live, latency reads 0 and render answers Uninitialized,
        // as if the unit had never been allocated.
        EXPECT_EQ(engine.summary(), c.calls);
        EXPECT_EQ(engine.liveHandles(), 0);
        EXPECT_EQ(host.unit().latency(), 0.0);
        EXPECT_EQ(host.render(64), kAudioUnitErr_Uninitialized);
        // Disarmed here for the next case, because TearDown runs only once, after the whole loop.
        AUStandInFaults::shared().clear();
    }
}

// A maximum whose input buffer would not fit a buffer list's 32-bit byte size is the buffer
// that cannot be made: logged and refused, not allocated with a wrapped size.
TEST_F(EffectUnitAllocation, AMaximumTooLargeForAnInputBufferIsRefused) {
    TestHost host;
    ASSERT_TRUE(host.setFormats(1, 48000));
    // A mono float plane of 0x40000000 frames needs 4 × 2^30 = 2^32 bytes, one more than a 32-bit
    // size can hold.
    host.unit().setMaximumFramesToRender(0x40000000);
    OSLogCapture log;
    EXPECT_EQ(host.allocate(), kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"no input buffer for 1073741824 frames"}));
    EXPECT_EQ(engine.liveHandles(), 0);
}

// The second allocation makes handle 2 before freeing handle 1, so a failure partway through can
// still keep the first handle.
TEST_F(EffectUnitAllocation, SecondAllocationBuildsTheNewHandleBeforeFreeingTheOld) {
    TestHost host;
    ASSERT_EQ(host.allocate(), noErr);
    ASSERT_EQ(host.render(32), noErr);
    engine.calls.clear();
    ASSERT_EQ(host.allocate(), noErr);
    EXPECT_EQ(engine.summary(), (Summary{"new tape-machine 4096 44100", "free 1"}));
    engine.calls.clear();
    ASSERT_EQ(host.render(32), noErr);
    // The new insert gets every parameter again.
    EXPECT_EQ(engine.callsOf("set").size(), 6u);
    EXPECT_EQ(engine.callsOf("set")[0].handle, 2);
    EXPECT_EQ(engine.callsOf("process").at(0).handle, 2);
}

// In both failure points of a reallocation, the status is FailedInitialization while handle 1
// keeps rendering. With the buffer fault, the new handle is freed again, so exactly one handle
// stays live. The render sends no set because no parameter changed.
TEST_F(EffectUnitAllocation, FailedReallocationKeepsThePreviousHandle) {
    for (bool bufferFails : {false, true}) {
        SCOPED_TRACE(bufferFails ? "no input buffer" : "engine refuses");
        TestHost host;
        ASSERT_EQ(host.allocate(), noErr);
        ASSERT_EQ(host.render(32), noErr);
        engine.failNew = !bufferFails;
        AUStandInFaults::shared().pcmBuffer.fail = bufferFails ? 1 : 0;
        EXPECT_EQ(host.allocate(), kAudioUnitErr_FailedInitialization);
        engine.failNew = false;
        engine.calls.clear();
        EXPECT_EQ(host.render(32), noErr);
        EXPECT_EQ(engine.summary(), (Summary{"process 1 32 stereo"}));
        EXPECT_EQ(engine.liveHandles(), 1);
    }
}

// Deallocation frees handle 1 once, and a second call finds nothing to free. The flutter value set
// while allocated (0.125 at address 3) survives, and reaches handle 2 with every other parameter
// on the next render.
TEST_F(EffectUnitAllocation, DeallocationFreesTheHandleAndKeepsWantedValues) {
    TestHost host;
    ASSERT_EQ(host.allocate(), noErr);
    ASSERT_EQ(host.render(16), noErr);
    host.parameter(3).setValue(0.125f);
    engine.calls.clear();
    // While the handle is being freed the unit no longer hands it out.
    double latencyDuringFree = -1;
    // onFree runs inside fake_free before the handle is deleted. Latency already reading 0 there
    // shows the unit stops handing out the handle before freeing it.
    engine.onFree = [&](int) { latencyDuringFree = host.unit().latency(); };
    host.unit().deallocateRenderResources();
    engine.onFree = nullptr;
    EXPECT_EQ(latencyDuringFree, 0.0);
    EXPECT_EQ(engine.summary(), (Summary{"free 1"}));
    EXPECT_FALSE(host.unit().renderResourcesAllocated());
    EXPECT_EQ(host.unit().latency(), 0.0);
    EXPECT_EQ(host.render(16), kAudioUnitErr_Uninitialized);
    host.unit().deallocateRenderResources();  // nothing left to free
    EXPECT_EQ(engine.callsOf("free").size(), 1u);

    engine.calls.clear();
    ASSERT_EQ(host.allocate(), noErr);
    ASSERT_EQ(host.render(16), noErr);
    // The sets follow the parameter table's order, with untouched parameters at their defaults
    // (mix 1, the rest 0.5).
    EXPECT_EQ(engine.summary(), (Summary{"new tape-machine 4096 44100", "set 2 input=0.5", "set 2 soften=0.5",
                                         "set 2 headBump=0.5", "set 2 flutter=0.125", "set 2 output=0.5",
                                         "set 2 mix=1", "process 2 16 stereo"}));
}

// Reset without a handle makes no engine call. With a handle it forwards reset to it and keeps the
// parameters already sent.
TEST_F(EffectUnitAllocation, ResetReachesTheInsertOnlyWithAHandle) {
    TestHost host;
    host.unit().reset();
    EXPECT_TRUE(engine.calls.empty());
    ASSERT_EQ(host.allocate(), noErr);
    ASSERT_EQ(host.render(16), noErr);
    engine.calls.clear();
    host.unit().reset();
    EXPECT_EQ(engine.summary(), (Summary{"reset 1"}));
    // Parameters are kept: the next render sends nothing again.
    ASSERT_EQ(host.render(16), noErr);
    EXPECT_TRUE(engine.callsOf("set").empty());
}

// Destroying the host while a handle is still allocated frees that handle.
TEST_F(EffectUnitAllocation, DestructionFreesAHandleStillHeld) {
    {
        TestHost host;
        ASSERT_EQ(host.allocate(), noErr);
    }
    EXPECT_EQ(engine.summary(), (Summary{"new tape-machine 4096 44100", "free 1"}));
    EXPECT_EQ(engine.liveHandles(), 0);
}

// A render block copied out of the unit outlives it. Once the unit is gone, calling the block
// answers Uninitialized.
TEST_F(EffectUnitAllocation, ARenderBlockKeptPastTheUnitAnswersUninitialised) {
    AUInternalRenderBlock block;
    {
        TestHost host;
        ASSERT_EQ(host.allocate(), noErr);
        block = host.unit().internalRenderBlock();
    }
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp timestamp{};
    EXPECT_EQ(block(&flags, &timestamp, 16, 0, nullptr, nullptr, {}), kAudioUnitErr_Uninitialized);
}

}  // namespace
}  // namespace orvella::au::test
