/*
 * Builds the tape-machine effect unit through a test host and checks what construction leaves
 * behind: one stereo 44.1 kHz bus in each direction, render limits, channel capabilities, and a
 * six-entry parameter tree whose order, keys, names and defaults follow
 * OrvellaEffectUnit::effect.parameters. Construction failures are forced through the shared fault
 * settings and must come back as a null unit plus an OSStatus error. The format tests feed one
 * table to both shouldChangeToFormat and setFormat, so the bus setter must agree with the unit's
 * verdict. Format changes are refused while render resources are allocated and accepted again
 * after deallocation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AudioToolbox/StandInFaults.h"
#include "test_host.h"

namespace orvella::au::test {
namespace {

TEST(EffectUnitConstruction, BusesTreeAndProperties) {
    TestHost host;
    OrvellaEffectUnit& unit = host.unit();
    // The same checks run for both directions, and each array must hold exactly one bus that
    // points back to this unit.
    for (AUAudioUnitBusArray* busses : {unit.inputBusses(), unit.outputBusses()}) {
        ASSERT_NE(busses, nullptr);
        ASSERT_EQ(busses->count(), 1u);
        AUAudioUnitBus* bus = (*busses)[0];
        EXPECT_EQ(bus->format(), AVAudioFormat::standardFormat(44100, 2));
        EXPECT_EQ(bus->maximumChannelCount(), 2u);
        EXPECT_EQ(bus->ownerAudioUnit(), &unit);
    }
    EXPECT_EQ(unit.inputBusses()->busType(), AUAudioUnitBusTypeInput);
    EXPECT_EQ(unit.outputBusses()->busType(), AUAudioUnitBusTypeOutput);
    EXPECT_EQ(unit.maximumFramesToRender(), 4096u);
    EXPECT_TRUE(unit.canProcessInPlace());
    // Read as pairs of input and output channel counts: {1,1} is mono and {2,2} is stereo,
    // matching the channel counts ShouldChangeTable accepts.
    EXPECT_EQ(unit.channelCapabilities(), (std::vector<NSInteger>{1, 1, 2, 2}));
    EXPECT_EQ(unit.latency(), 0.0);
    EXPECT_EQ(unit.componentDescription().componentSubType, OSTypeFromText("ovtp"));

    const auto& parameters = unit.parameterTree()->allParameters();
    ASSERT_EQ(parameters.size(), 6u);
    const auto& rows = OrvellaEffectUnit::effect.parameters;
    // Tree order is the effect's row order, so parameter i has address i and takes row i's key,
    // name and default. Every parameter is a plain 0 to 1 rampable value with no value strings and
    // no dependents.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const AUParameter& p = *parameters[i];
        EXPECT_EQ(p.identifier(), rows[i].key);
        EXPECT_EQ(p.displayName(), rows[i].name);
        EXPECT_EQ(p.address(), i);
        EXPECT_EQ(p.minValue(), 0.0f);
        EXPECT_EQ(p.maxValue(), 1.0f);
        EXPECT_EQ(p.unit(), kAudioUnitParameterUnit_Generic);
        EXPECT_EQ(p.unitName(), "");
        EXPECT_EQ(p.flags(), kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                                 kAudioUnitParameterFlag_CanRamp);
        EXPECT_TRUE(p.valueStrings().empty());
        EXPECT_TRUE(p.dependentParameters().empty());
        EXPECT_EQ(p.value(), AUValue(rows[i].defaultValue));
    }
    // Before allocation the render block answers "uninitialised" and touches nothing.
    EXPECT_EQ(host.render(64), kAudioUnitErr_Uninitialized);
    // Neither the host's pull counter nor the fake engine's call log may have moved.
    EXPECT_EQ(host.pulls, 0);
    EXPECT_TRUE(FakeEngine::instance().calls.empty());
}

TEST(EffectUnitConstruction, FailuresArePassedOn) {
    // Each row names one construction step that can fail: a label, a pointer to the member of the
    // shared fault settings to arm, the skip value to write into it, and the OSStatus code
    // expected back.
    struct Case {
        const char* what;
        AUStandInFault AUStandInFaults::*fault;
        int skip;
        long code;
    };
    AUStandInFaults& faults = AUStandInFaults::shared();
    for (const Case& c : {Case{"input bus", &AUStandInFaults::busCreation, 0, kAudioUnitErr_FormatNotSupported},
                          Case{"output bus", &AUStandInFaults::busCreation, 1, kAudioUnitErr_FormatNotSupported},
                          Case{"base class", &AUStandInFaults::unitInitialisation, 0,
                               kAudioComponentErr_InstanceInvalidated}}) {
        // Clearing first keeps a fault armed by the previous case from firing here. The settings
        // are shared, so the clear after the loop keeps them from leaking into later tests.
        faults.clear();
        (faults.*c.fault).skip = c.skip;
        (faults.*c.fault).fail = 1;
        NSError error;
        // Failure is reported through the null result and the out error, and the case label is
        // attached to each expectation to tell the cases apart.
        auto unit = AUAudioUnit::alloc_init<OrvellaEffectUnit>(tapeMachineDescription(), 0, &error);
        EXPECT_EQ(unit, nullptr) << c.what;
        EXPECT_EQ(error.domain, NSOSStatusErrorDomain) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what;
    }
    faults.clear();
}

TEST(EffectUnitFormats, ShouldChangeTable) {
    TestHost host;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        AVAudioFormat format;
        bool accepted;
    };
    // Only Float32 with one or two channels is accepted, deinterleaved or as a single interleaved
    // channel, at a finite rate from 8000 to 768000 Hz inclusive. Each edge is probed just outside
    // and on it: 7999.99 and 768000.01 are refused, and so are NaN and infinity.
    const std::vector<Case> cases{
        {AVAudioFormat::standardFormat(48000, 1), true},
        {AVAudioFormat::standardFormat(48000, 2), true},
        {AVAudioFormat::standardFormat(48000, 3), false},
        {AVAudioFormat::standardFormat(48000, 0), false},
        {AVAudioFormat(AVAudioPCMFormatInt16, 48000, 2, false), false},
        {AVAudioFormat(AVAudioPCMFormatFloat64, 48000, 2, false), false},
        {AVAudioFormat::standardFormat(7999.99, 2), false},
        {AVAudioFormat::standardFormat(8000, 2), true},
        {AVAudioFormat::standardFormat(768000, 2), true},
        {AVAudioFormat::standardFormat(768000.01, 2), false},
        {AVAudioFormat::standardFormat(nan, 2), false},
        {AVAudioFormat::standardFormat(inf, 2), false},
        // One interleaved channel is the same as a plane; interleaved stereo is not.
        {AVAudioFormat(AVAudioPCMFormatFloat32, 48000, 1, true), true},
        {AVAudioFormat(AVAudioPCMFormatFloat32, 48000, 2, true), false},
    };
    // Only the output bus is probed. For every row the unit's verdict and the bus setter's result
    // must match, and a refused setFormat carries kAudioUnitErr_FormatNotSupported.
    AUAudioUnitBus* output = (*host.unit().outputBusses())[0];
    for (const Case& c : cases) {
        EXPECT_EQ(host.unit().shouldChangeToFormat(c.format, output), c.accepted)
            << c.format.channelCount() << " ch " << c.format.sampleRate() << " Hz";
        NSError error;
        EXPECT_EQ(output->setFormat(c.format, &error), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(error.code, kAudioUnitErr_FormatNotSupported);
        }
    }
}

TEST(EffectUnitFormats, RefusedWhileAllocated) {
    TestHost host;
    // Once resources are allocated, even a format the table accepts is refused with
    // kAudioUnitErr_Initialized. Deallocating lifts the refusal.
    ASSERT_EQ(host.allocate(), noErr);
    NSError error;
    EXPECT_FALSE(host.setBusFormat(AUAudioUnitBusTypeOutput, AVAudioFormat::standardFormat(48000, 2), &error));
    EXPECT_EQ(error.code, kAudioUnitErr_Initialized);
    host.unit().deallocateRenderResources();
    EXPECT_TRUE(host.setBusFormat(AUAudioUnitBusTypeOutput, AVAudioFormat::standardFormat(48000, 2)));
}

}  // namespace
}  // namespace orvella::au::test
