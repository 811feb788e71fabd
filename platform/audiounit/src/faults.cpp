#include "AudioToolbox/StandInFaults.h"

AUStandInFaults& AUStandInFaults::shared() {
    static AUStandInFaults faults;
    return faults;
}

void AUStandInFaults::clear() {
    busCreation = 0;
    unitInitialisation = 0;
    renderAllocation = 0;
    pcmBuffer = 0;
}

bool AUStandInFaults::take(std::atomic<int>& counter) {
    int left = counter.load();
    while (left > 0)
        if (counter.compare_exchange_weak(left, left - 1)) return true;
    return false;
}
