#pragma once

// The interface every processor algorithm presents to the processor that drives it. A kernel
// owns its whole state; the processor calls `begin` at the start of every 128-sample control
// block (and again after a blow-up restart), `run` on the samples in between, and `reset`
// after a blow-up or when its owner resets.

#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "orvella/airwindows/effects.h"

namespace orvella::airwindows {

// Samples between two calls of `begin`, counted across process calls.
inline constexpr std::size_t kControlBlock = 128;

// The processor's normalised parameters in the order of its table row; unused entries are 0.
using Params = std::array<float, kMaxParams>;

class Kernel {
public:
    virtual ~Kernel() = default;

    // Computes the coefficients for the next control block from the parameters and the rate.
    virtual void begin(const Params& params, double sample_rate) = 0;
    // Processes the shorter of the two lengths in place, sample by sample. Returns true when the
    // output guard fired on at least one sample of this call. Must not allocate or throw.
    virtual bool run(std::span<float> left, std::span<float> right) = 0;
    // Returns every field, dither generators included, to its initial value.
    virtual void reset() = 0;
};

// Creates one kernel in its initial state.
using KernelMaker = std::unique_ptr<Kernel> (*)();

// The maker of a kind's kernel; nullptr for a kind above 14 or one whose kernel is not part of
// the engine yet.
KernelMaker kernel_maker(std::size_t kind);

}  // namespace orvella::airwindows
