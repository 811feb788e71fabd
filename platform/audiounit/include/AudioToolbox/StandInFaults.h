#pragma once
// Failure injection for the Audio Unit stand-ins: each counter makes that many of the next
// calls of its kind fail, the way the system's calls can fail on a Mac (out of memory, a
// bad format, a torn-down connection). Tests set them; nothing else does.

#include <atomic>

struct AUStandInFaults {
    std::atomic<int> busCreation{0};        // AUAudioUnitBus::initWithFormat
    std::atomic<int> unitInitialisation{0}; // AUAudioUnit::initWithComponentDescription (base)
    std::atomic<int> renderAllocation{0};   // AUAudioUnit::allocateRenderResourcesAndReturnError (base)
    std::atomic<int> pcmBuffer{0};          // AVAudioPCMBuffer::initWithPCMFormat

    static AUStandInFaults& shared();
    void clear();

    // True (and one fewer left) when the next call of this kind must fail.
    static bool take(std::atomic<int>& counter);
};
