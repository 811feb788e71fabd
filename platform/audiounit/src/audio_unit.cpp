/*
 * Implements AUAudioUnit's buses, bus arrays and units. A bus is made from a format; an
 * AUAudioUnitBusArray then binds it to a unit by setting its owner, index and type. The unit keeps
 * its render state and a fixed event store, which it shares with the blocks it hands out. Host
 * parameter events go into that store through the schedule block, and the next render hands them
 * as a linked list to the internal render block, so an event must be scheduled before the render
 * that should see it. Several steps fail with an OSStatus error when the matching
 * AUStandInFaults::shared() counter fires.
 */
#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/StandInFaults.h"

// ---- buses -------------------------------------------------------------------------------

std::shared_ptr<AUAudioUnitBus> AUAudioUnitBus::initWithFormat(const AVAudioFormat& format, NSError* outError) {
    // A format with no bytes per sample or no channels is refused first, so take() is reached, and
    // its count used up, only when the format itself is usable.
    if (format.bytesPerSample() == 0 || format.channelCount() == 0 ||
        AUStandInFaults::shared().busCreation.take()) {
        NSErrorSet(outError, NSError::withOSStatus(kAudioUnitErr_FormatNotSupported, "the bus format is not usable"));
        return nullptr;
    }
    return std::shared_ptr<AUAudioUnitBus>(new AUAudioUnitBus(format));
}

bool AUAudioUnitBus::setFormat(const AVAudioFormat& format, NSError* outError) {
    // Once the owning unit has allocated render resources, formats are frozen until
    // deallocateRenderResources; a bus with no owner is checked only against its channel limit.
    if (owner_ != nullptr && owner_->renderResourcesAllocated()) {
        NSErrorSet(outError, NSError::withOSStatus(kAudioUnitErr_Initialized, "render resources are allocated"));
        return false;
    }
    // The owner's shouldChangeToFormat is asked only after the channel count passes: with
    // maximumChannelCount_ 2, a 6-channel format fails without consulting the unit.
    if (format.channelCount() > maximumChannelCount_ || (owner_ != nullptr && !owner_->shouldChangeToFormat(format, this))) {
        NSErrorSet(outError, NSError::withOSStatus(kAudioUnitErr_FormatNotSupported, "the format was refused"));
        return false;
    }
    format_ = format;
    return true;
}

AUAudioUnitBusArray::AUAudioUnitBusArray(AUAudioUnit* owner, AUAudioUnitBusType busType,
                                         std::vector<std::shared_ptr<AUAudioUnitBus>> busses)
    : owner_(owner), busType_(busType) {
    // Construction binds through replaceBusses, so a first set of buses and any later one get
    // owner, index and type the same way.
    replaceBusses(std::move(busses));
}

void AUAudioUnitBusArray::replaceBusses(std::vector<std::shared_ptr<AUAudioUnitBus>> busses) {
    busses_ = std::move(busses);
    // Indices follow vector order, so the third bus gets index 2; every element must be non-null,
    // as each one is dereferenced.
    for (std::size_t i = 0; i < busses_.size(); ++i) {
        busses_[i]->owner_ = owner_;
        busses_[i]->index_ = i;
        busses_[i]->busType_ = busType_;
    }
}

// ---- the unit ----------------------------------------------------------------------------

// Events scheduled by the host for the next render, linked into a list when it starts. Fixed
// storage: scheduling and rendering allocate nothing.
struct AUAudioUnit::ScheduledEvents {
    // At most 512 events wait between renders; scheduleParameterBlock drops any beyond that.
    static constexpr std::size_t kCapacity = 512;
    std::array<AURenderEvent, kCapacity> events{};
    std::size_t count = 0;
};

// The blocks capture the store by shared_ptr, so a block that outlives the unit still points at
// live storage.
AUAudioUnit::AUAudioUnit() : scheduled_(std::make_shared<ScheduledEvents>()) {}

AUAudioUnit::~AUAudioUnit() = default;

bool AUAudioUnit::initWithComponentDescription(const AudioComponentDescription& description,
                                               AudioComponentInstantiationOptions options, NSError* outError) {
    if (AUStandInFaults::shared().unitInitialisation.take()) {
        NSErrorSet(outError, NSError::withOSStatus(kAudioComponentErr_InstanceInvalidated, "the unit could not start"));
        return false;
    }
    description_ = description;
    return true;
}

void AUAudioUnit::instantiateWithComponentDescription(
    const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
    const std::function<void(std::shared_ptr<AUAudioUnit>, std::optional<NSError>)>& completion) {
    // A null previous starts at the first registered component, and zero fields in the description
    // match anything, so the first match in registration order wins.
    AudioComponent component = AudioComponentFindNext(nullptr, &description);
    const AudioComponentUnitFactory* factory = AudioComponentFactoryOf(component);
    // An unregistered component gives a null factory, and an empty std::function is treated the
    // same way.
    if (factory == nullptr || !*factory) {
        completion(nullptr, NSError::withOSStatus(kAudioUnitErr_InvalidElement, "no such component"));
        return;
    }
    // The factory receives the registered description, not the possibly wildcarded one the caller
    // passed.
    AudioComponentDescription found{};
    AudioComponentGetDescription(component, &found);
    NSError error;
    std::shared_ptr<AUAudioUnit> unit = (*factory)(found, &error);
    if (!unit) {
        completion(nullptr, error);
        return;
    }
    // completion runs before this function returns, once per call on every path.
    completion(std::move(unit), std::nullopt);
}

void AUAudioUnit::setMaximumFramesToRender(AUAudioFrameCount frames) {
    // Ignored while render resources are allocated, so the limit in force during rendering cannot
    // change.
    if (!renderResourcesAllocated_) maximumFramesToRender_ = frames;
}

bool AUAudioUnit::allocateRenderResourcesAndReturnError(NSError* outError) {
    if (AUStandInFaults::shared().renderAllocation.take()) {
        NSErrorSet(outError, NSError::withOSStatus(kAudioUnitErr_FailedInitialization, "render resources unavailable"));
        return false;
    }
    renderResourcesAllocated_ = true;
    return true;
}

void AUAudioUnit::deallocateRenderResources() { renderResourcesAllocated_ = false; }

// Drops the events scheduled but not yet rendered; the next render sees an empty list.
void AUAudioUnit::reset() { scheduled_->count = 0; }

AURenderBlock AUAudioUnit::renderBlock() {
    // The block is built once and cached, so internalRenderBlock() is read only on the first call.
    if (renderBlock_) return renderBlock_;
    renderBlock_ = [internal = internalRenderBlock(), scheduled = scheduled_](
                       AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timestamp, AUAudioFrameCount frames,
                       NSInteger bus, AudioBufferList* output, const AURenderPullInputBlock& pull) -> OSStatus {
        // With no internal block the render fails and the queued events stay in place for a later
        // render.
        if (!internal) return kAudioUnitErr_Uninitialized;
        AURenderEvent* head = nullptr;
        // Walking backwards and prepending keeps scheduling order: with count 3, events[2] is
        // linked first, then [1] points to [2], and head ends at events[0].
        for (std::size_t i = scheduled->count; i-- > 0;) {
            scheduled->events[i].head.next = head;
            head = &scheduled->events[i];
        }
        // Emptied before the internal block runs, so each event is delivered to exactly one
        // render.
        scheduled->count = 0;
        return internal(flags, timestamp, frames, bus, output, head, pull);
    };
    return renderBlock_;
}

AUScheduleParameterBlock AUAudioUnit::scheduleParameterBlock() {
    return [scheduled = scheduled_](AUEventSampleTime when, AUAudioFrameCount ramp, AUParameterAddress address,
                                    AUValue value) {
        // For example, the 513th event since the last render is lost without any error.
        if (scheduled->count == ScheduledEvents::kCapacity) return;  // full: the event is dropped
        AUParameterEvent& event = scheduled->events[scheduled->count++].parameter;
        event = AUParameterEvent{};
        event.eventSampleTime = when;
        // A ramp of 64 gives a ramp event over 64 frames; a ramp of 0 gives an immediate parameter
        // event.
        event.eventType = ramp > 0 ? AURenderEventParameterRamp : AURenderEventParameter;
        event.rampDurationSampleFrames = ramp;
        event.parameterAddress = address;
        event.value = value;
    };
}
