#pragma once
// Audio Unit parameters, shaped like <AudioToolbox/AUParameters.h>: parameters with an
// identifier, address, range, flags and value, gathered in a tree. The tree's implementor
// (the audio unit) installs a value observer and a value provider; anyone may add parameter
// observers and gets a token back. Setting a value with a token as originator skips that
// token's observer. Observers are called on the thread that set the value.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioToolbox/CoreAudioTypes.h"

typedef float AUValue;
typedef UInt64 AUParameterAddress;
typedef void* AUParameterObserverToken;

class AUParameter;

typedef std::function<void(AUParameterAddress address, AUValue value)> AUParameterObserver;
typedef std::function<void(AUParameter* param, AUValue value)> AUImplementorValueObserver;
typedef std::function<AUValue(AUParameter* param)> AUImplementorValueProvider;

enum AudioUnitParameterUnit : UInt32 {
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_Indexed = 1,
    kAudioUnitParameterUnit_Boolean = 2,
    kAudioUnitParameterUnit_Percent = 3,
    kAudioUnitParameterUnit_Seconds = 4,
    kAudioUnitParameterUnit_Hertz = 8,
    kAudioUnitParameterUnit_Decibels = 13,
};

typedef UInt32 AudioUnitParameterOptions;
enum : AudioUnitParameterOptions {
    kAudioUnitParameterFlag_CanRamp = 1u << 6,
    kAudioUnitParameterFlag_IsHighResolution = 1u << 23,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

// The implementor's hooks, shared by the tree and each of its parameters so that a parameter
// outliving its tree (held by a view, say) still reaches them.
struct AUParameterImplementor {
    AUImplementorValueObserver valueObserver;
    AUImplementorValueProvider valueProvider;
};

class AUParameter {
public:
    const std::string& identifier() const { return identifier_; }
    const std::string& displayName() const { return name_; }
    AUParameterAddress address() const { return address_; }
    AUValue minValue() const { return min_; }
    AUValue maxValue() const { return max_; }
    AudioUnitParameterUnit unit() const { return unit_; }
    const std::string& unitName() const { return unitName_; }
    AudioUnitParameterOptions flags() const { return flags_; }
    const std::vector<std::string>& valueStrings() const { return valueStrings_; }
    const std::vector<AUParameterAddress>& dependentParameters() const { return dependents_; }

    // Through the implementor's value provider when there is one.
    AUValue value() const;
    void setValue(AUValue value) { setValue(value, nullptr); }
    // Tells the implementor, then every observer but the originator's.
    void setValue(AUValue value, AUParameterObserverToken originator);

    AUParameterObserverToken tokenByAddingParameterObserver(AUParameterObserver observer);
    void removeParameterObserver(AUParameterObserverToken token);

private:
    friend class AUParameterTree;
    struct ObserverRecord {
        AUParameterObserver observer;
    };

    AUParameter() = default;

    std::string identifier_;
    std::string name_;
    AUParameterAddress address_ = 0;
    AUValue min_ = 0;
    AUValue max_ = 1;
    AudioUnitParameterUnit unit_ = kAudioUnitParameterUnit_Generic;
    std::string unitName_;
    AudioUnitParameterOptions flags_ = 0;
    std::vector<std::string> valueStrings_;
    std::vector<AUParameterAddress> dependents_;
    std::atomic<AUValue> stored_{0};
    std::shared_ptr<AUParameterImplementor> implementor_;

    std::mutex observersMutex_;
    std::vector<std::shared_ptr<ObserverRecord>> observers_;
};

class AUParameterTree {
public:
    static std::shared_ptr<AUParameter> createParameterWithIdentifier(
        std::string identifier, std::string name, AUParameterAddress address, AUValue min, AUValue max,
        AudioUnitParameterUnit unit, std::string unitName, AudioUnitParameterOptions flags,
        std::vector<std::string> valueStrings, std::vector<AUParameterAddress> dependentParameters);

    static std::shared_ptr<AUParameterTree> createTreeWithChildren(std::vector<std::shared_ptr<AUParameter>> children);

    const std::vector<std::shared_ptr<AUParameter>>& allParameters() const { return parameters_; }
    std::shared_ptr<AUParameter> parameterWithAddress(AUParameterAddress address) const;

    // Install before the tree is shared with other threads.
    void setImplementorValueObserver(AUImplementorValueObserver observer);
    void setImplementorValueProvider(AUImplementorValueProvider provider);

private:
    AUParameterTree() = default;
    std::vector<std::shared_ptr<AUParameter>> parameters_;
    std::shared_ptr<AUParameterImplementor> implementor_;
};
