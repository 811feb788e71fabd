#pragma once

#include <cstddef>

namespace orvella::test {

// Counts the heap allocations (operator new and malloc family) and mutex locks that the calling
// thread makes while an AudioPathProbe is alive, to show that an audio path does neither.
// Link the test executable with orvella_audio_path_probe. Under a sanitizer only operator new
// is counted (the sanitizer owns malloc and the pthread functions there).
class AudioPathProbe {
public:
    AudioPathProbe();
    ~AudioPathProbe();
    AudioPathProbe(const AudioPathProbe&) = delete;
    AudioPathProbe& operator=(const AudioPathProbe&) = delete;

    std::size_t allocations() const;
    std::size_t locks() const;

    // False in sanitizer builds, where locks are not counted.
    static bool counts_locks();
};

// While alive, every operator new on the calling thread throws std::bad_alloc: shows that an
// allocation failure deep inside a call is contained where it must be.
class FailingAllocations {
public:
    FailingAllocations();
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace orvella::test
