#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvella/clap.h"
#include "orvella/clap_host/outcome.h"

namespace orvella {

// The id and value range of every parameter a plugin lets the host set. A CLAP plugin may trust
// every parameter event to carry an id it declared and a value inside that parameter's
// [min, max] (some index arrays or divide by such values), and the host sets neither hidden nor
// read-only parameters, so every value from a request or a channel is held to this table before
// it is queued. Read once on the main thread when the unit opens: an active plugin may not
// change its parameters' ids or ranges.
class ParamRanges {
public:
    // Declares nothing: every value is refused.
    ParamRanges() = default;

    // Every parameter that "clap.params" describes and that is neither hidden (the host lists
    // only the others) nor read-only; entries without information or with CLAP's invalid id are
    // not parameters.
    // A count beyond the hosting limit gives its message. Main thread.
    static Outcome<ParamRanges> read(const clap::clap_plugin_params& params, const clap::clap_plugin* plugin);

    // The value to queue for id: value held to the parameter's [min, max]. None for an id not
    // in the table, and for a value that is not finite (no value is "near" a NaN).
    // A bound that is itself not a number limits nothing. Any thread: a binary search over the
    // table, no allocation, no lock.
    std::optional<double> admit(clap::clap_id id, double value) const;

    std::size_t size() const { return ranges_.size(); }

private:
    struct Range {
        clap::clap_id id;
        double min;
        double max;
    };
    std::vector<Range> ranges_;  // sorted by id
};

}  // namespace orvella
