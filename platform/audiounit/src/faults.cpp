/*
 * Holds the process-wide fault counters; each fault first lets skip calls pass, then fails the
 * next fail calls.
 */
#include "AudioToolbox/StandInFaults.h"

AUStandInFaults& AUStandInFaults::shared() {
    static AUStandInFaults faults;
    return faults;
}

void AUStandInFaults::clear() {
    busCreation.clear();
    unitInitialisation.clear();
    renderAllocation.clear();
    pcmBuffer.clear();
}

bool AUStandInFault::take() {
    // Compare-exchange lets concurrent callers each use up one count: skip 1 and fail 2 give
    // false, true, true, then false.
    for (int left = skip.load(); left > 0;)
        if (skip.compare_exchange_weak(left, left - 1)) return false;
    for (int left = fail.load(); left > 0;)
        if (fail.compare_exchange_weak(left, left - 1)) return true;
    return false;
}
