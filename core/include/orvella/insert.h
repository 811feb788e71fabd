#pragma once

#include <cstddef>
#include <string_view>

#include "orvella/buffer.h"

namespace orvella {

// An in-place audio processor: every built-in kind, the processor wrapper and the hosted
// plugins present this interface. Operations in slot order; the defaults are the ones an
// implementation gets when it does not define its own.
class Insert {
public:
    virtual ~Insert() = default;

    // Called once before the first process, with the largest frame count any call will pass.
    virtual void prepare(double sample_rate, std::size_t max_frames) {}
    // Processes frames start .. min(start + frames, buffer.frames()) in place.
    virtual void process(AudioBuffer& buffer, std::size_t start, std::size_t frames) = 0;
    virtual std::size_t latency_frames() const { return 0; }
    // Clears the audio history; keeps parameters and preparation.
    virtual void reset() {}
    virtual std::string_view name() const = 0;
    // True when the key (matched exactly) is one of the insert's parameters.
    virtual bool set_parameter(std::string_view key, double value) { return false; }
    virtual bool takes_key_input() const { return false; }
    virtual void process_keyed(AudioBuffer& buffer, const AudioBuffer& key, std::size_t start,
                               std::size_t frames) {
        process(buffer, start, frames);
    }
};

}  // namespace orvella
