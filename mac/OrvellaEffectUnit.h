#pragma once
// The extension's audio unit: one input and one output bus, a parameter tree built from the
// effect's table, and a render block that applies parameter changes and runs the engine insert
// in place, mono or stereo.

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "AUv3Effect.h"
#include "AVFAudio/AVAudioBuffer.h"
#include "AudioToolbox/AUAudioUnit.h"
#include "EngineFunctions.h"
#include "os/log.h"

namespace orvella::au {

// Everything the render block touches, made once by the unit's constructor. The render block
// and the parameter tree's hooks share it with the unit, so a host that keeps the block or a
// view that keeps a parameter can never reach freed memory.
struct UnitStorage {
    explicit UnitStorage(std::size_t count);

    std::ptrdiff_t count;
    std::unique_ptr<std::atomic<double>[]> wanted;  // written by any thread, whole values
    std::unique_ptr<double[]> applied;              // render thread; NaN = never sent
    std::unique_ptr<double[]> lows;
    std::unique_ptr<double[]> highs;
    std::vector<std::unique_ptr<char[]>> keyCopies;
    std::unique_ptr<const char*[]> keys;
    std::atomic<OvInsert*> unitBox{nullptr};
    std::atomic<AudioBufferList*> inputListBox{nullptr};
    std::atomic<uint32_t> inputCapacity{0};
    // The input buffer's own channel storage, so every render can point the list back at it.
    std::array<void*, 2> inputData{};
    EngineFunctions engine = EngineFunctions::liborvella();
};

class OrvellaEffectUnit : public AUAudioUnit {
public:
    static const AUv3Effect effect;
    static os_log_t log();

    ~OrvellaEffectUnit() override;

    bool initWithComponentDescription(const AudioComponentDescription& description,
                                      AudioComponentInstantiationOptions options, NSError* outError) override;

    std::shared_ptr<AUParameterTree> parameterTree() const override { return tree_; }
    void setParameterTree(std::shared_ptr<AUParameterTree> tree) override { tree_ = std::move(tree); }
    AUAudioUnitBusArray* inputBusses() const override { return inputBusArray_.get(); }
    AUAudioUnitBusArray* outputBusses() const override { return outputBusArray_.get(); }
    bool canProcessInPlace() const override { return true; }
    std::vector<NSInteger> channelCapabilities() const override { return {1, 1, 2, 2}; }
    NSTimeInterval latency() const override;
    bool shouldChangeToFormat(const AVAudioFormat& format, AUAudioUnitBus* bus) override;

    bool allocateRenderResourcesAndReturnError(NSError* outError) override;
    void deallocateRenderResources() override;
    void reset() override;
    AUInternalRenderBlock internalRenderBlock() override;

    // Runs on another engine (a test's recording one). Call before allocating and before
    // taking the render block.
    void useEngine(const EngineFunctions& engine) { storage_->engine = engine; }

private:
    friend class AUAudioUnit;
    OrvellaEffectUnit() = default;

    void freeHandle();

    std::shared_ptr<AUAudioUnitBus> inputBus_;
    std::shared_ptr<AUAudioUnitBus> outputBus_;
    std::unique_ptr<AUAudioUnitBusArray> inputBusArray_;
    std::unique_ptr<AUAudioUnitBusArray> outputBusArray_;
    std::shared_ptr<AUParameterTree> tree_;
    std::ptrdiff_t count_ = 0;
    std::shared_ptr<UnitStorage> storage_;
    std::shared_ptr<AVAudioPCMBuffer> input_;
};

}  // namespace orvella::au
