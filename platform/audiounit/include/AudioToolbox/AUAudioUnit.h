#pragma once
// Audio Unit version 3, shaped like <AudioToolbox/AUAudioUnit.h>: the audio unit base class
// with its buses, bus arrays, parameter tree, render resources and render blocks, and the
// render events that reach a unit's internal render block.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "AVFAudio/AVAudioFormat.h"
#include "AudioToolbox/AUParameters.h"
#include "AudioToolbox/AudioComponent.h"
#include "AudioToolbox/CoreAudioTypes.h"
#include "Foundation/NSError.h"

typedef UInt32 AUAudioFrameCount;
typedef SInt64 AUEventSampleTime;
typedef UInt8 AURenderEventType;
enum : AURenderEventType {
    AURenderEventParameter = 1,
    AURenderEventParameterRamp = 2,
    AURenderEventMIDI = 8,
    AURenderEventMIDISysEx = 9,
    AURenderEventMIDIEventList = 10,
};

union AURenderEvent;

struct AURenderEventHeader {
    union AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    UInt8 reserved;
};

struct AUParameterEvent {
    union AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    UInt8 reserved[3];
    AUAudioFrameCount rampDurationSampleFrames;
    AUParameterAddress parameterAddress;
    AUValue value;
};

struct AUMIDIEvent {
    union AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    UInt8 reserved;
    UInt16 length;
    UInt8 cable;
    UInt8 data[3];
};

union AURenderEvent {
    AURenderEventHeader head;
    AUParameterEvent parameter;
    AUMIDIEvent MIDI;
};

// A null (empty) pull block means the input is not connected.
typedef std::function<OSStatus(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                               AUAudioFrameCount frameCount, NSInteger inputBusNumber, AudioBufferList* inputData)>
    AURenderPullInputBlock;

typedef std::function<OSStatus(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                               AUAudioFrameCount frameCount, NSInteger outputBusNumber, AudioBufferList* outputData,
                               const AURenderEvent* realtimeEventListHead, const AURenderPullInputBlock& pullInputBlock)>
    AUInternalRenderBlock;

typedef std::function<OSStatus(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                               AUAudioFrameCount frameCount, NSInteger outputBusNumber, AudioBufferList* outputData,
                               const AURenderPullInputBlock& pullInputBlock)>
    AURenderBlock;

inline constexpr AUEventSampleTime AUEventSampleTimeImmediate = static_cast<AUEventSampleTime>(0xffffffff00000000ull);

typedef std::function<void(AUEventSampleTime eventSampleTime, AUAudioFrameCount rampDurationSampleFrames,
                           AUParameterAddress parameterAddress, AUValue value)>
    AUScheduleParameterBlock;

enum AUAudioUnitBusType : long { AUAudioUnitBusTypeInput = 1, AUAudioUnitBusTypeOutput = 2 };

class AUAudioUnit;

class AUAudioUnitBus {
public:
    // Null with the error set when the bus cannot be made (a format that is not PCM or has no
    // channels, or an injected failure).
    static std::shared_ptr<AUAudioUnitBus> initWithFormat(const AVAudioFormat& format, NSError* outError);

    const AVAudioFormat& format() const { return format_; }
    // Refused while the owner's render resources are allocated (-10849), above the maximum
    // channel count or when the owner's shouldChangeToFormat says no (-10868).
    bool setFormat(const AVAudioFormat& format, NSError* outError);

    AVAudioChannelCount maximumChannelCount() const { return maximumChannelCount_; }
    void setMaximumChannelCount(AVAudioChannelCount count) { maximumChannelCount_ = count; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    AUAudioUnit* ownerAudioUnit() const { return owner_; }
    NSUInteger index() const { return index_; }
    AUAudioUnitBusType busType() const { return busType_; }

private:
    friend class AUAudioUnitBusArray;
    explicit AUAudioUnitBus(const AVAudioFormat& format) : format_(format) {}

    AVAudioFormat format_;
    AVAudioChannelCount maximumChannelCount_ = 0xffffffffu;
    bool enabled_ = true;
    AUAudioUnit* owner_ = nullptr;
    NSUInteger index_ = 0;
    AUAudioUnitBusType busType_ = AUAudioUnitBusTypeInput;
};

class AUAudioUnitBusArray {
public:
    AUAudioUnitBusArray(AUAudioUnit* owner, AUAudioUnitBusType busType,
                        std::vector<std::shared_ptr<AUAudioUnitBus>> busses);

    NSUInteger count() const { return busses_.size(); }
    AUAudioUnitBus* operator[](NSUInteger index) const { return index < busses_.size() ? busses_[index].get() : nullptr; }
    AUAudioUnit* ownerAudioUnit() const { return owner_; }
    AUAudioUnitBusType busType() const { return busType_; }
    void replaceBusses(std::vector<std::shared_ptr<AUAudioUnitBus>> busses);

private:
    AUAudioUnit* owner_;
    AUAudioUnitBusType busType_;
    std::vector<std::shared_ptr<AUAudioUnitBus>> busses_;
};

class AUAudioUnit : public std::enable_shared_from_this<AUAudioUnit> {
public:
    virtual ~AUAudioUnit();
    AUAudioUnit(const AUAudioUnit&) = delete;
    AUAudioUnit& operator=(const AUAudioUnit&) = delete;

    // The two-step construction of the platform: allocate, then initialise; a failed
    // initialisation gives null and the error.
    template <typename Unit>
    static std::shared_ptr<Unit> alloc_init(const AudioComponentDescription& description,
                                            AudioComponentInstantiationOptions options, NSError* outError) {
        std::shared_ptr<Unit> unit(new Unit());
        if (!unit->initWithComponentDescription(description, options, outError)) return nullptr;
        return unit;
    }

    // Finds a registered component by its description and builds its unit.
    static void instantiateWithComponentDescription(
        const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
        const std::function<void(std::shared_ptr<AUAudioUnit> unit, std::optional<NSError> error)>& completion);

    const AudioComponentDescription& componentDescription() const { return description_; }

    virtual std::shared_ptr<AUParameterTree> parameterTree() const { return nullptr; }
    virtual void setParameterTree(std::shared_ptr<AUParameterTree> tree) {}
    virtual AUAudioUnitBusArray* inputBusses() const { return nullptr; }
    virtual AUAudioUnitBusArray* outputBusses() const { return nullptr; }
    virtual bool canProcessInPlace() const { return false; }
    // Pairs of (input, output) channel counts; empty means any.
    virtual std::vector<NSInteger> channelCapabilities() const { return {}; }
    virtual NSTimeInterval latency() const { return 0; }
    virtual NSTimeInterval tailTime() const { return 0; }
    virtual bool shouldChangeToFormat(const AVAudioFormat& format, AUAudioUnitBus* bus) { return true; }

    AUAudioFrameCount maximumFramesToRender() const { return maximumFramesToRender_; }
    // Ignored while render resources are allocated.
    void setMaximumFramesToRender(AUAudioFrameCount frames);

    bool renderResourcesAllocated() const { return renderResourcesAllocated_; }
    // The base allocation marks the resources allocated; it checks neither formats nor channel
    // capabilities (a subclass does what it needs).
    virtual bool allocateRenderResourcesAndReturnError(NSError* outError);
    virtual void deallocateRenderResources();
    virtual void reset();

    virtual AUInternalRenderBlock internalRenderBlock() { return {}; }
    // The host's block: the internal block fed with the events scheduled through
    // scheduleParameterBlock since the previous render. Fetched once and kept.
    AURenderBlock renderBlock();
    // Schedules a parameter event for the next render; called on the render thread (between
    // render calls), as hosts do.
    AUScheduleParameterBlock scheduleParameterBlock();

    // The base class's share of construction; a subclass calls it from its own initialisation.
    virtual bool initWithComponentDescription(const AudioComponentDescription& description,
                                              AudioComponentInstantiationOptions options, NSError* outError);

protected:
    AUAudioUnit();

private:
    struct ScheduledEvents;

    AudioComponentDescription description_{};
    AUAudioFrameCount maximumFramesToRender_ = 512;
    bool renderResourcesAllocated_ = false;
    std::shared_ptr<ScheduledEvents> scheduled_;
    AURenderBlock renderBlock_;
};

// The protocol of an extension's principal class that makes its audio units.
class AUAudioUnitFactory {
public:
    virtual ~AUAudioUnitFactory() = default;
    virtual std::shared_ptr<AUAudioUnit> createAudioUnitWithComponentDescription(
        const AudioComponentDescription& description, NSError* outError) = 0;
};
