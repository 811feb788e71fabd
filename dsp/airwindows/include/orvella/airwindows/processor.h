#pragma once

// One processor: a kernel, its kind, its normalised parameters and its sample rate, run in place
// on 32-bit float audio in 128-sample control blocks.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "orvella/airwindows/effects.h"
#include "orvella/airwindows/kernel.h"

namespace orvella::airwindows {

inline constexpr double kMinSampleRate = 1000.0;
inline constexpr double kMaxSampleRate = 1536000.0;
inline constexpr double kFallbackSampleRate = 44100.0;

class Processor {
public:
    // find, then create; none for an unknown slug or a kind whose kernel is not available.
    static std::optional<Processor> by_slug(std::string_view slug, double sample_rate);
    // The kind's kernel in its initial state with default parameters; none for kind > 14 or a
    // kind whose kernel is not available.
    static std::optional<Processor> create(std::size_t kind, double sample_rate);
    // The same with a kernel supplied by the caller (tests drive the control-block schedule
    // through a recording kernel); none for kind > 14 or a null kernel.
    static std::optional<Processor> with_kernel(std::size_t kind, double sample_rate, std::unique_ptr<Kernel> kernel);

    Processor(Processor&&) noexcept = default;
    Processor& operator=(Processor&&) noexcept = default;

    // Ignored for an index at or above the kind's parameter count. A non-finite value becomes
    // the parameter's default; then clamped to 0..1 and stored as a 32-bit float.
    void set_param(std::size_t index, double value);
    // Finite and positive: clamped to 1000..1536000 and rounded through a 32-bit float;
    // anything else: 44100.
    void set_sample_rate(double sample_rate);
    // Kernel back to its initial state; the next sample starts a fresh control block.
    void reset();
    // Processes the shorter of the two lengths in place; the longer one's tail is untouched.
    void process(std::span<float> left, std::span<float> right);
    // One channel, run through the kernel as dual mono.
    void process_mono(std::span<float> samples);

    std::size_t kind() const { return kind_; }
    const EffectSpec& spec() const { return EFFECTS[kind_]; }
    const Params& params() const { return params_; }
    double sample_rate() const { return sample_rate_; }
    std::size_t position() const { return position_; }

private:
    Processor(std::size_t kind, double sample_rate, std::unique_ptr<Kernel> kernel);

    std::unique_ptr<Kernel> kernel_;
    std::size_t kind_ = 0;
    Params params_{};
    double sample_rate_ = kFallbackSampleRate;
    std::size_t position_ = 0;
    std::array<float, kControlBlock> scratch_{};
};

// The usable form of a requested sample rate (see Processor::set_sample_rate).
double sanitized_sample_rate(double sample_rate);

}  // namespace orvella::airwindows
