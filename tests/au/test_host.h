#pragma once
// A small Audio Unit host for the tests: builds the unit (on the recording engine or on
// liborvella), sets bus formats, allocates, and renders blocks from a source signal through
// the unit's internal render block, with separate output buffers or in place (null output
// pointers), and with any event list.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "OrvellaEffectUnit.h"
#include "fake_engine.h"

namespace orvella::au::test {

enum class Engine { fake, real };
enum class Output { separate, inPlace };

inline AudioComponentDescription tapeMachineDescription() {
    return AudioComponentDescription{kAudioUnitType_Effect, OSTypeFromText("ovtp"), OSTypeFromText("Orvl"), 0, 0};
}

// A planar signal: channel c, frame i.
using Planes = std::vector<std::vector<float>>;

Planes testSignal(unsigned channels, std::size_t frames, unsigned seed = 1);

// A two-buffer list as a host hands it to a render block, pointing at the host's planes (null
// pointers ask the unit to render in place). Lives on the stack: building it allocates nothing.
class StereoBufferList {
public:
    void point(float* left, float* right, UInt32 frames) {
        list()->mNumberBuffers = 2;
        list()->mBuffers[0] = AudioBuffer{1, frames * UInt32(sizeof(float)), left};
        list()->mBuffers[1] = AudioBuffer{1, frames * UInt32(sizeof(float)), right};
    }
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(storage_); }

private:
    alignas(AudioBufferList) unsigned char storage_[AudioBufferListSizeForBuffers(2)];
};

// A pull block for a unit whose input needs nothing from the host.
inline AURenderPullInputBlock nothingToPull() {
    return [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount, NSInteger,
              AudioBufferList*) -> OSStatus { return noErr; };
}

// Parameter events linked in order, storage owned.
class EventList {
public:
    EventList& parameter(AUParameterAddress address, AUValue value);
    EventList& ramp(AUParameterAddress address, AUValue value, AUAudioFrameCount duration);
    EventList& midi(UInt8 status, UInt8 data1, UInt8 data2);
    const AURenderEvent* head();

private:
    std::vector<AURenderEvent> events_;
};

class TestHost {
public:
    explicit TestHost(Engine engine = Engine::fake);
    ~TestHost();

    OrvellaEffectUnit& unit() { return *unit_; }
    std::shared_ptr<OrvellaEffectUnit> sharedUnit() { return unit_; }
    AUParameter& parameter(AUParameterAddress address) { return *unit_->parameterTree()->allParameters().at(address); }

    // Sets both buses (input first); false when either refused.
    bool setFormats(unsigned channels, double rate, bool interleaved = false);
    bool setBusFormat(AUAudioUnitBusType type, const AVAudioFormat& format, NSError* error = nullptr);
    // noErr or the error's code.
    long allocate();

    // Renders the next `frames` frames of `source` (from `position`), writing into `out`.
    OSStatus render(AUAudioFrameCount frames, const AURenderEvent* events = nullptr, Output mode = Output::separate);
    // Renders the whole source in the given block sizes (cycled), returning the output.
    Planes renderAll(const Planes& source, const std::vector<AUAudioFrameCount>& blocks, Output mode = Output::separate);

    // What the next render pulls (planar, channels = input bus channels) and where it stands.
    Planes source;
    std::size_t position = 0;
    // What the last render produced, as seen through the output list.
    Planes out;
    // The output list of the last render (its pointers after the unit's changes).
    std::vector<void*> outputPointers;
    std::vector<UInt32> outputSizes;
    // Pull behaviour.
    bool connectInput = true;
    OSStatus pullStatus = noErr;
    std::function<void(AudioBufferList*)> onPull;  // runs after the source was copied in
    int pulls = 0;
    // The output list is given with this many buffers (default: the output bus channels);
    // -1 passes no list at all.
    std::optional<int> outputBufferCount;

private:
    std::shared_ptr<OrvellaEffectUnit> unit_;
    AUInternalRenderBlock block_;
    std::vector<std::max_align_t> listStorage_;
    Planes outStorage_;
};

}  // namespace orvella::au::test
