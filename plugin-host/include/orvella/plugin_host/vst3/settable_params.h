#pragma once

#include <cstdint>
#include <vector>

namespace orvella {

// The ids of the parameters that the host may set on a VST3 plugin: those its edit controller
// lists without the read-only or hidden flag, the ones "params" shows. The standard leaves the
// others to the plugin (a DPF plugin's hidden buffer size and sample rate assert or fail when
// set from outside), so a value for any other id is refused by "set-param" and dropped on a
// channel. Fixed when the unit starts; never allocates after construction.
class SettableParams {
public:
    // The ids, in any order and possibly repeated. Main thread.
    explicit SettableParams(std::vector<std::uint32_t> ids = {});

    // Any thread: a binary search, no allocation, no lock.
    bool contains(std::uint32_t id) const;

private:
    std::vector<std::uint32_t> ids_;  // ascending, each once
};

}  // namespace orvella
