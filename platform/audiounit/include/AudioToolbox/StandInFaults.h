#pragma once
// Failure injection for the Audio Unit stand-ins, the way the system's calls can fail on a Mac
// (out of memory, a bad format, a torn-down connection): each fault lets `skip` calls of its
// kind through, then makes the next `fail` calls fail. Tests set them; nothing else does.

#include <atomic>

struct AUStandInFault {
    std::atomic<int> skip{0};
    std::atomic<int> fail{0};

    // True when this call must fail.
    bool take();
    void clear() {
        skip = 0;
        fail = 0;
    }
};

struct AUStandInFaults {
    AUStandInFault busCreation;         // AUAudioUnitBus::initWithFormat
    AUStandInFault unitInitialisation;  // AUAudioUnit::initWithComponentDescription (base)
    AUStandInFault renderAllocation;    // AUAudioUnit::allocateRenderResourcesAndReturnError (base)
    AUStandInFault pcmBuffer;           // AVAudioPCMBuffer::initWithPCMFormat

    static AUStandInFaults& shared();
    void clear();
};
