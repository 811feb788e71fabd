/*
 * Exercises the unit's render path on the recording FakeEngine and compares the engine's call log
 * with expected lines. Each test builds a TestHost on the fake engine, which clears the log, then
 * allocates, renders, and reads `engine.summary()` or `callsOf()`. The tests cover which parameter
 * values reach the engine and when, how events are clamped, filtered and ordered, and how
 * connection, pull and frame-count errors come back. They also cover where processing happens with
 * separate buffers, in place, or with no output list. The expected samples, 2x+1 on the left and
 * 3x+1 on the right, are what the fake engine's processing gives as these tests assert it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_host.h"

namespace orvella::au::test {
namespace {

using Summary = std::vector<std::string>;

// The engine is a single shared instance, so calls from every host land in one log. TestHost's
// constructor clears it, which is why each test sees only its own calls.
class EffectUnitRender : public ::testing::Test {
protected:
    FakeEngine& engine = FakeEngine::instance();

    // Values of every recorded "set" call in call order, with the parameter names dropped.
    std::vector<double> sentValues() const {
        std::vector<double> values;
        for (const FakeCall& c : engine.callsOf("set")) values.push_back(c.value);
        return values;
    }
};

// The first render creates the engine with maxFrames 4096 and rate 44100 and sends all six
// defaults in table order before processing: 0.5 for each, except mix at 1.
TEST_F(EffectUnitRender, FirstRenderSendsEveryParameterOnceThenOnlyChanges) {
    TestHost host;
    ASSERT_EQ(host.allocate(), noErr);
    host.source = testSignal(2, 64);
    ASSERT_EQ(host.render(64), noErr);
    EXPECT_EQ(engine.summary(), (Summary{"new tape-machine 4096 44100", "set 1 input=0.5", "set 1 soften=0.5",
                                         "set 1 headBump=0.5", "set 1 flutter=0.5", "set 1 output=0.5", "set 1 mix=1",
                                         "process 1 64 stereo"}));
    engine.calls.clear();
    ASSERT_EQ(host.render(64), noErr);
    EXPECT_EQ(engine.summary(), (Summary{"process 1 64 stereo"}));

    // The host's value (clamped) reaches the engine on the next render, once.
    engine.calls.clear();
    // A host value of 3.0 is clamped to 1.0 at once. It is sent only on the next render, and the
    // render after that sends nothing new.
    host.parameter(4).setValue(3.0f);
    EXPECT_EQ(host.parameter(4).value(), 1.0f);  // the provider answers the wanted value
    ASSERT_EQ(host.render(64), noErr);
    ASSERT_EQ(host.render(64), noErr);
    EXPECT_EQ(engine.summary(), (Summary{"set 1 output=1", "process 1 64 stereo", "process 1 64 stereo"}));
}

TEST_F(EffectUnitRender, ParameterEvents) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        EventList events;
        Summary sent;
    };
    std::vector<Case> cases;
    // Each case runs on a host that has already rendered once, so the defaults are already sent
    // and only real changes show. Address 6 is one past the six parameters.
    cases.push_back({"unknown address", EventList().parameter(6, 0.25f), {}});
    cases.push_back({"NaN", EventList().parameter(0, nan), {}});
    cases.push_back({"infinity", EventList().parameter(0, inf), {}});
    // Mix already stands at 1. So 1.7 clamps to a value equal to the one sent, and nothing is
    // sent.
    cases.push_back({"above the range", EventList().parameter(5, 1.7f), {}});  // mix is already 1
    cases.push_back({"below the range", EventList().parameter(1, -0.5f), {"set 1 soften=0"}});
    // The ramp's duration and sample time are ignored: its end value, 0.25, is sent in full on
    // this render.
    cases.push_back({"ramp jumps to its end", EventList().ramp(2, 0.25f, 512), {"set 1 headBump=0.25"}});
    cases.push_back({"MIDI is ignored", EventList().midi(0x90, 60, 100), {}});
    // Both flutter events arrive in one render, and only the later value, 0.75, is sent. The MIDI
    // event between them changes nothing.
    cases.push_back({"last event wins", EventList().parameter(3, 0.1f).midi(0x80, 60, 0).parameter(3, 0.75f),
                     {"set 1 flutter=0.75"}});
    // The events arrive with output before input, but the sets go out in parameter table order:
    // address 0 first, then 4.
    cases.push_back({"several parameters, table order",
                     EventList().parameter(4, 0.25f).parameter(0, 0.75f),
                     {"set 1 input=0.75", "set 1 output=0.25"}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        ASSERT_EQ(host.allocate(), noErr);
        // This first render flushes the six defaults, and clearing the log afterwards leaves only
        // what the events cause.
        ASSERT_EQ(host.render(32), noErr);
        engine.calls.clear();
        ASSERT_EQ(host.render(32, c.events.head()), noErr);
        Summary sent;
        for (const std::string& line : engine.summary())
            if (line.rfind("set", 0) == 0) sent.push_back(line);
        EXPECT_EQ(sent, c.sent);
    }
}

// Mix is set to 0.5 on the host, then a 1.7 event arrives in the same render. The last set sent is
// mix, the last row in table order, and it carries 1.0. Reading the parameter afterwards also
// gives 1.0.
TEST_F(EffectUnitRender, AnEventAboveTheRangeClampsTheWantedValue) {
    TestHost host;
    ASSERT_EQ(host.allocate(), noErr);
    host.parameter(5).setValue(0.5f);
    EventList events;
    ASSERT_EQ(host.render(32, events.parameter(5, 1.7f).head()), noErr);
    EXPECT_EQ(engine.callsOf("set").back().value, 1.0);
    EXPECT_EQ(host.parameter(5).value(), 1.0f);
}

TEST_F(EffectUnitRender, HostValuesAreClampedAndNonFiniteOnesIgnored) {
    TestHost host;
    // Needs no allocation. -2 clamps to 0, and the NaN that follows leaves that 0 in place instead
    // of replacing it.
    host.parameter(0).setValue(-2.0f);
    EXPECT_EQ(host.parameter(0).value(), 0.0f);
    host.parameter(0).setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(host.parameter(0).value(), 0.0f);
    host.parameter(0).setValue(0.3f);
    EXPECT_EQ(host.parameter(0).value(), 0.3f);
}

TEST_F(EffectUnitRender, MissingConnectionAndPullErrors) {
    TestHost host;
    ASSERT_EQ(host.allocate(), noErr);
    // With this off, TestHost::render passes an empty pull block.
    host.connectInput = false;
    // Parameters are applied before the connection is looked at.
    EXPECT_EQ(host.render(32), kAudioUnitErr_NoConnection);
    // All six defaults were sent, yet nothing was processed.
    EXPECT_EQ(engine.callsOf("set").size(), 6u);
    EXPECT_TRUE(engine.callsOf("process").empty());

    host.connectInput = true;
    // The pull block's own status, -50, is returned unchanged, and no processing follows a failed
    // pull.
    host.pullStatus = -50;
    EXPECT_EQ(host.render(32), -50);
    EXPECT_TRUE(engine.callsOf("process").empty());
}

TEST_F(EffectUnitRender, SeparateBuffersStereoAndMono) {
    for (unsigned channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        TestHost host;
        ASSERT_TRUE(host.setFormats(channels, 48000));
        ASSERT_EQ(host.allocate(), noErr);
        host.source = testSignal(channels, 100);
        ASSERT_EQ(host.render(100), noErr);
        const FakeCall process = engine.callsOf("process").at(0);
        // A right channel reaches the engine only for the stereo format.
        EXPECT_EQ(process.right, channels == 2);
        EXPECT_EQ(process.left, host.outputPointers[0]);  // processed in the host's own buffer
        ASSERT_EQ(host.out.size(), channels);
        for (unsigned c = 0; c < channels; ++c) {
            // 100 frames of 4-byte floats give 400 bytes per buffer, so the unit leaves the byte
            // sizes as given.
            EXPECT_EQ(host.outputSizes[c], 400u);
            for (std::size_t i = 0; i < 100; ++i)
                ASSERT_EQ(host.out[c][i], (c == 0 ? 2.0f : 3.0f) * host.source[c][i] + 1.0f) << c << " " << i;
        }
    }
}

TEST_F(EffectUnitRender, InPlaceProcessesInTheUnitsInputBuffer) {
    TestHost host;
    ASSERT_EQ(host.allocate(), noErr);
    host.source = testSignal(2, 256);
    std::vector<void*> pulledInto;
    host.onPull = [&](AudioBufferList* input) {
        pulledInto.clear();
        for (UInt32 b = 0; b < input->mNumberBuffers; ++b) pulledInto.push_back(input->mBuffers[b].mData);
    };
    ASSERT_EQ(host.render(256, nullptr, Output::inPlace), noErr);
    // Null output pointers are replaced by the pointers of the buffers the unit pulled into.
    EXPECT_EQ(host.outputPointers, pulledInto);  // the output list now points at the input buffer
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 256; ++i)
            ASSERT_EQ(host.out[c][i], (c == 0 ? 2.0f : 3.0f) * host.source[c][i] + 1.0f);
}

TEST_F(EffectUnitRender, InputPointersAreRestoredBeforeEachPull) {
    TestHost host;
    ASSERT_EQ(host.allocate(), noErr);
    host.source = testSignal(2, 128);
    std::vector<float> hostPlane(64, 0.0f);
    std::vector<std::vector<void*>> seen;
    host.onPull = [&](AudioBufferList* input) {
        std::vector<void*> pointers;
        for (UInt32 b = 0; b < input->mNumberBuffers; ++b) pointers.push_back(input->mBuffers[b].mData);
        seen.push_back(pointers);
        // A host that answers with its own buffer instead of filling the one it was given.
        input->mBuffers[1].mData = hostPlane.data();
    };
    ASSERT_EQ(host.render(64), noErr);
    EXPECT_EQ(host.out[1][0], 1.0f);  // the host's (silent) plane was used for this render
    ASSERT_EQ(host.render(64), noErr);
    ASSERT_EQ(seen.size(), 2u);
    // Even though the previous pull changed the pointer, the second pull got the same pointers as
    // the first.
    EXPECT_EQ(seen[0], seen[1]);  // the second pull got the unit's own storage again
    EXPECT_NE(seen[1][1], static_cast<void*>(hostPlane.data()));
}

TEST_F(EffectUnitRender, NoOutputListMeansNothingToProcess) {
    // -1 passes no list at all and 0 passes an empty one. In both cases the unit still pulls its
    // input once but processes nothing.
    for (int buffers : {-1, 0}) {
        SCOPED_TRACE(buffers);
        TestHost host;
        ASSERT_EQ(host.allocate(), noErr);
        host.outputBufferCount = buffers;
        EXPECT_EQ(host.render(32), noErr);
        EXPECT_EQ(host.pulls, 1);
        EXPECT_TRUE(engine.callsOf("process").empty());
    }
}

TEST_F(EffectUnitRender, ZeroFramesAndTheMaximum) {
    TestHost host;
    ASSERT_EQ(host.allocate(), noErr);
    host.source = testSignal(2, 4096);
    EXPECT_EQ(host.render(0), noErr);
    EXPECT_EQ(host.render(4096), noErr);
    // 4097 is one past the default maximum of 4096. That render fails before processing, so only
    // the 0-frame and 4096-frame calls are recorded.
    EXPECT_EQ(host.render(4097), kAudioUnitErr_TooManyFramesToProcess);
    const auto processes = engine.callsOf("process");
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(processes[0].frames, 0u);
    EXPECT_EQ(processes[1].frames, 4096u);
}

TEST_F(EffectUnitRender, HostRenderBlockDeliversScheduledParameters) {
    TestHost host;
    ASSERT_EQ(host.allocate(), noErr);
    AURenderBlock block = host.unit().renderBlock();
    AUScheduleParameterBlock schedule = host.unit().scheduleParameterBlock();
    // Both calls take effect before this render. The second call asks for a 256-frame ramp to 2.0,
    // which ends up as 1.0 on soften.
    schedule(AUEventSampleTimeImmediate, 0, 5, 0.3f);
    schedule(AUEventSampleTimeImmediate, 256, 1, 2.0f);
    std::vector<float> left(16), right(16);
    StereoBufferList list;
    list.point(left.data(), right.data(), 16);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp timestamp{};
    // The pull block fills nothing; this test only looks at parameter values.
    ASSERT_EQ(block(&flags, &timestamp, 16, 0, list.list(), nothingToPull()), noErr);
    EXPECT_EQ(host.parameter(5).value(), 0.3f);
    EXPECT_EQ(host.parameter(1).value(), 1.0f);
    // In table order the sends are input 0.5, soften clamped to 1, headBump, flutter and output at
    // 0.5, and mix at 0.3f. Mix appears widened to double because the engine records doubles.
    EXPECT_EQ(sentValues(), (std::vector<double>{0.5, 1.0, 0.5, 0.5, 0.5, double(0.3f)}));
}

}  // namespace
}  // namespace orvella::au::test
