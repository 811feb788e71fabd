/*
 * An Audio Unit effect that runs a liborvella insert in place on one or two float planes.
 * Parameter state lives in a shared UnitStorage captured by the tree's hooks and by the render
 * block, so the realtime path never reaches the unit object: host writes land in wanted, and each
 * render sends the engine only values that differ from applied. Allocating render resources
 * creates the engine handle and input buffer and publishes them through atomics; deallocating
 * clears them.
 */
#include "OrvellaEffectUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace orvella::au {

namespace {

constexpr const char* kLogSubsystem = "com.brindlewick.orvella.tape-machine";
// Sample rates outside 8 kHz to 768 kHz are refused in shouldChangeToFormat.
constexpr double kMinRate = 8000.0;
constexpr double kMaxRate = 768000.0;
// Marks a parameter as not yet sent to the current engine handle: NaN compares unequal to every
// value, so the first render after allocation sends all of them.
constexpr double kNeverSent = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// A copy of the constant; its parameters span still refers to the one static table, which the tree
// hooks read through this member.
const AUv3Effect OrvellaEffectUnit::effect = AUv3Effect::tapeMachine();

os_log_t OrvellaEffectUnit::log() {
    static const os_log_t logger = os_log_create(kLogSubsystem, "allocate");
    return logger;
}

UnitStorage::UnitStorage(std::size_t n)
    : count(std::ptrdiff_t(n)),
      wanted(new std::atomic<double>[n]),
      applied(new double[n]),
      lows(new double[n]),
      highs(new double[n]),
      keys(new const char*[n]) {}

bool OrvellaEffectUnit::initWithComponentDescription(const AudioComponentDescription& description,
                                                     AudioComponentInstantiationOptions options, NSError* outError) {
    // count_ and storage_ are set before anything can fail, so the destructor finds storage and
    // can call freeHandle even after an early return.
    const std::span<const AUv3Effect::Parameter> rows = effect.parameters;
    count_ = std::ptrdiff_t(rows.size());
    storage_ = std::make_shared<UnitStorage>(rows.size());

    // Both buses start as standard stereo at 44.1 kHz until the host sets formats.
    const AVAudioFormat format = AVAudioFormat::standardFormat(44100, 2);
    inputBus_ = AUAudioUnitBus::initWithFormat(format, outError);
    if (!inputBus_) return false;
    outputBus_ = AUAudioUnitBus::initWithFormat(format, outError);
    if (!outputBus_) return false;
    inputBus_->setMaximumChannelCount(2);
    outputBus_->setMaximumChannelCount(2);

    UnitStorage& s = *storage_;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // wanted starts at each row's default while applied stays NaN, so the defaults reach the
        // engine on the first render.
        s.wanted[i].store(rows[i].defaultValue, std::memory_order_relaxed);
        s.applied[i] = kNeverSent;
        // The engine takes C strings, so each key is copied with a terminating zero; keyCopies
        // owns the copies and keys holds raw pointers the render block passes without allocating.
        auto key = std::make_unique<char[]>(rows[i].key.size() + 1);
        std::memcpy(key.get(), rows[i].key.data(), rows[i].key.size());
        key[rows[i].key.size()] = '\0';
        s.keys[i] = key.get();
        s.keyCopies.push_back(std::move(key));
        // Ranges are copied into storage so the render block can clamp parameter and ramp events
        // without the effect table.
        s.lows[i] = rows[i].range.lowerBound;
        s.highs[i] = rows[i].range.upperBound;
    }

    // The base initialization runs after the buses exist and storage is filled; if it fails, the
    // bus arrays and the tree are never made.
    if (!AUAudioUnit::initWithComponentDescription(description, options, outError)) return false;

    inputBusArray_ = std::make_unique<AUAudioUnitBusArray>(this, AUAudioUnitBusTypeInput,
                                                           std::vector<std::shared_ptr<AUAudioUnitBus>>{inputBus_});
    outputBusArray_ = std::make_unique<AUAudioUnitBusArray>(this, AUAudioUnitBusTypeOutput,
                                                            std::vector<std::shared_ptr<AUAudioUnitBus>>{outputBus_});

    std::vector<std::shared_ptr<AUParameter>> parameters;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The address is the row index, which indexOfAddress, the value provider and the render
        // block all rely on.
        auto parameter = AUParameterTree::createParameterWithIdentifier(
            std::string(rows[i].key), std::string(rows[i].name), AUParameterAddress(i), AUValue(rows[i].range.lowerBound),
            AUValue(rows[i].range.upperBound), kAudioUnitParameterUnit_Generic, std::string(),
            kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_CanRamp, {},
            {});
        // The observer is installed only later, and wanted already holds this same default from
        // the storage loop.
        parameter->setValue(AUValue(rows[i].defaultValue));
        parameters.push_back(std::move(parameter));
    }
    tree_ = AUParameterTree::createTreeWithChildren(std::move(parameters));

    // The hooks hold the storage, not the unit: a parameter kept by a view outlives neither.
    tree_->setImplementorValueObserver([storage = storage_](AUParameter* parameter, AUValue value) {
        // Clamped against the effect table: a host value of 1.3 is stored as 1.0, while NaN or
        // infinity is ignored and the old wanted value stays.
        const std::optional<std::size_t> index = effect.indexOfAddress(parameter->address());
        if (!index) return;
        const std::optional<double> clamped = effect.clamped(std::ptrdiff_t(*index), double(value));
        if (clamped) storage->wanted[*index].store(*clamped, std::memory_order_relaxed);
    });
    tree_->setImplementorValueProvider([storage = storage_](AUParameter* parameter) -> AUValue {
        const AUParameterAddress address = parameter->address();
        // Addresses past the table read as 0 instead of indexing past the arrays.
        if (address >= AUParameterAddress(storage->count)) return 0;
        return AUValue(storage->wanted[address].load(std::memory_order_relaxed));
    });

    // The input buffer allocated later is sized from this value, and each render refuses more
    // frames than that buffer holds.
    setMaximumFramesToRender(4096);
    return true;
}

OrvellaEffectUnit::~OrvellaEffectUnit() {
    if (renderResourcesAllocated()) deallocateRenderResources();
    if (storage_) freeHandle();
}

void OrvellaEffectUnit::freeHandle() {
    // Cleared before it is freed: whoever reads the box sees a handle that is alive or none.
    OvInsert* handle = storage_->unitBox.exchange(nullptr, std::memory_order_acq_rel);
    // A second call finds the box empty and frees nothing, so destruction after deallocation does
    // not free the handle twice.
    if (handle != nullptr) storage_->engine.insertFree(handle);
}

NSTimeInterval OrvellaEffectUnit::latency() const {
    OvInsert* handle = storage_->unitBox.load(std::memory_order_acquire);
    // Zero before allocation or after deallocation. Example: 480 frames of engine latency at 48
    // kHz give 0.01 seconds.
    if (handle == nullptr) return 0;
    return double(storage_->engine.insertLatency(handle)) / outputBus_->format().sampleRate();
}

bool OrvellaEffectUnit::shouldChangeToFormat(const AVAudioFormat& format, AUAudioUnitBus* bus) {
    const AVAudioChannelCount channels = format.channelCount();
    const double rate = format.sampleRate();
    // Example: 48 kHz non-interleaved stereo Float32 passes; the same at 4 kHz, with three
    // channels, or as 16-bit integers is refused.
    if (channels < 1 || channels > 2) return false;
    if (format.commonFormat() != AVAudioPCMFormatFloat32) return false;
    // The render block hands the engine one plane per channel; interleaved stereo would be
    // processed as one mono stream.
    if (format.isInterleaved() && channels > 1) return false;
    return std::isfinite(rate) && rate >= kMinRate && rate <= kMaxRate;
}

bool OrvellaEffectUnit::allocateRenderResourcesAndReturnError(NSError* outError) {
    if (!AUAudioUnit::allocateRenderResourcesAndReturnError(outError)) return false;

    const AVAudioFormat output = outputBus_->format();
    const AVAudioFormat inputFormat = inputBus_->format();
    const AVAudioChannelCount channels = output.channelCount();
    // The engine runs at one rate: buses at two rates cannot both be right.
    if (inputFormat.channelCount() != channels || channels < 1 || channels > 2 ||
        inputFormat.sampleRate() != output.sampleRate()) {
        os_log_error(log(), "format refused: %{public}u in, %{public}u out at %{public}f Hz", inputFormat.channelCount(),
                     channels, output.sampleRate());
        NSErrorSet(outError, NSError::withOSStatus(kAudioUnitErr_FormatNotSupported, "format refused"));
        return false;
    }

    UnitStorage& s = *storage_;
    const std::string kind(effect.kind);
    const AUAudioFrameCount maxFrames = maximumFramesToRender();
    // The engine gets the effect kind, the host's maximum frame count and the output rate; a null
    // handle returns before any earlier handle or buffer is touched.
    OvInsert* handle = s.engine.insertNew(kind.c_str(), maxFrames, output.sampleRate());
    if (handle == nullptr) {
        os_log_error(log(), "engine insert %{public}s failed to start at %{public}f Hz, %{public}u frames", kind.c_str(),
                     output.sampleRate(), maxFrames);
        NSErrorSet(outError, NSError::withOSStatus(kAudioUnitErr_FailedInitialization, "engine failed to start"));
        return false;
    }

    // Without an input buffer every render would fail: refuse the allocation and keep what
    // was there before.
    std::shared_ptr<AVAudioPCMBuffer> buffer = AVAudioPCMBuffer::initWithPCMFormat(inputFormat, maxFrames);
    if (!buffer) {
        os_log_error(log(), "no input buffer for %{public}u frames", maxFrames);
        // The new handle was never published to the render block, so it is freed here directly.
        s.engine.insertFree(handle);
        NSErrorSet(outError, NSError::withOSStatus(kAudioUnitErr_FailedInitialization, "no input buffer"));
        return false;
    }

    // The old buffer stays alive until this method returns, past the point where storage points at
    // the new buffer's list.
    std::shared_ptr<AVAudioPCMBuffer> previous = std::move(input_);
    input_ = std::move(buffer);
    AudioBufferList* list = input_->mutableAudioBufferList();
    s.inputData = {};
    // inputData remembers the new buffer's own plane pointers, at most as many as it has slots;
    // the render block writes them back before each pull.
    for (UInt32 i = 0; i < list->mNumberBuffers && i < s.inputData.size(); ++i) s.inputData[i] = list->mBuffers[i].mData;
    s.inputListBox.store(list, std::memory_order_release);
    s.inputCapacity.store(input_->frameCapacity(), std::memory_order_release);

    // The new handle is in place before the old one is freed.
    OvInsert* old = s.unitBox.exchange(handle, std::memory_order_acq_rel);
    if (old != nullptr) s.engine.insertFree(old);

    // Every parameter is marked unsent, so the next render gives the new engine handle all current
    // values.
    for (std::ptrdiff_t i = 0; i < count_; ++i) s.applied[i] = kNeverSent;
    return true;
}

void OrvellaEffectUnit::deallocateRenderResources() {
    AUAudioUnit::deallocateRenderResources();
    // From here the render block loads a null handle and list and returns
    // kAudioUnitErr_Uninitialized until allocation runs again.
    freeHandle();
    storage_->inputListBox.store(nullptr, std::memory_order_release);
    storage_->inputCapacity.store(0, std::memory_order_release);
    storage_->inputData = {};
    input_.reset();
}

void OrvellaEffectUnit::reset() {
    AUAudioUnit::reset();
    OvInsert* handle = storage_->unitBox.load(std::memory_order_acquire);
    // Only the engine's state is reset; the parameter values in wanted and applied are kept.
    if (handle != nullptr) storage_->engine.insertReset(handle);
}

AUInternalRenderBlock OrvellaEffectUnit::internalRenderBlock() {
    // Captures the storage, not the unit. Each call loads the handle, input list and capacity once
    // and uses those three for the whole render.
    return [storage = storage_](AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                                AUAudioFrameCount frameCount, NSInteger outputBusNumber, AudioBufferList* outputData,
                                const AURenderEvent* realtimeEventListHead,
                                const AURenderPullInputBlock& pullInputBlock) -> OSStatus {
        UnitStorage& s = *storage;
        OvInsert* const handle = s.unitBox.load(std::memory_order_acquire);
        AudioBufferList* const inputList = s.inputListBox.load(std::memory_order_acquire);
        const uint32_t capacity = s.inputCapacity.load(std::memory_order_acquire);
        const EngineFunctions& engine = s.engine;

        if (handle == nullptr || inputList == nullptr) return kAudioUnitErr_Uninitialized;
        // A frame count above the input buffer's capacity is refused before any parameter is sent
        // or input pulled.
        if (frameCount > capacity) return kAudioUnitErr_TooManyFramesToProcess;

        // Ramps jump to their end value at once; sample times are not used.
        for (const AURenderEvent* event = realtimeEventListHead; event != nullptr; event = event->head.next) {
            const AURenderEventType type = event->head.eventType;
            if (type != AURenderEventParameter && type != AURenderEventParameterRamp) continue;
            const AUParameterAddress address = event->parameter.parameterAddress;
            const double value = double(event->parameter.value);
            // Events for unknown addresses or with non-finite values are dropped; others are
            // clamped to the stored range and overwrite what the tree's observer last stored.
            if (address < AUParameterAddress(s.count) && std::isfinite(value))
                s.wanted[address].store(std::min(s.highs[address], std::max(value, s.lows[address])),
                                        std::memory_order_relaxed);
        }

        for (std::ptrdiff_t i = 0; i < s.count; ++i) {
            // One read: the value sent is the value remembered.
            const double value = s.wanted[i].load(std::memory_order_relaxed);
            if (value == s.applied[i]) continue;  // NaN (never sent) always differs
            engine.insertSetParam(handle, s.keys[i], value);
            s.applied[i] = value;
        }

        // Parameter changes have already reached the engine when the render stops here for lack of
        // a pull block.
        if (!pullInputBlock) return kAudioUnitErr_NoConnection;

        // Bytes per plane for Float32 samples: 512 frames give 2048 bytes.
        const UInt32 bytes = frameCount * UInt32(sizeof(float));
        for (UInt32 i = 0; i < inputList->mNumberBuffers; ++i) {
            // A host may have pointed these elsewhere during the previous pull.
            if (i < s.inputData.size()) inputList->mBuffers[i].mData = s.inputData[i];
            inputList->mBuffers[i].mDataByteSize = bytes;
        }
        AudioUnitRenderActionFlags pullFlags = 0;
        // Pulls input bus 0 into the unit's own buffer; a failing status goes back to the host
        // unchanged.
        const OSStatus pulled = pullInputBlock(&pullFlags, timestamp, frameCount, 0, inputList);
        if (pulled != noErr) return pulled;

        // With no output buffers the pulled input is discarded and the engine does not run.
        if (outputData == nullptr || outputData->mNumberBuffers == 0) return noErr;  // nothing to process
        const UInt32 buffers = std::min(inputList->mNumberBuffers, outputData->mNumberBuffers);
        for (UInt32 i = 0; i < buffers; ++i) {
            AudioBuffer& out = outputData->mBuffers[i];
            const AudioBuffer& in = inputList->mBuffers[i];
            if (out.mData == nullptr)
                out.mData = in.mData;  // processed in the unit's input buffer
            else if (in.mData != nullptr && in.mData != out.mData)
                std::memcpy(out.mData, in.mData, bytes);
            out.mDataByteSize = bytes;
        }

        // The engine works in place on the output planes; a mono output passes null for the right
        // plane.
        float* const left = static_cast<float*>(outputData->mBuffers[0].mData);
        if (left == nullptr) return noErr;
        float* const right = outputData->mNumberBuffers >= 2 ? static_cast<float*>(outputData->mBuffers[1].mData) : nullptr;
        engine.insertProcess(handle, left, right, frameCount);
        return noErr;
    };
}

}  // namespace orvella::au
