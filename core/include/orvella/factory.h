#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvella/insert.h"
#include "orvella/param_key_log.h"

namespace orvella {

// Orders parameter keys bytewise, as std::less<> does, and shows each key it compares to a
// ParamKeyLog on the calling thread (a tool's view of which keys the constructors read).
struct ParamKeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        ParamKeyLog::note(a);
        ParamKeyLog::note(b);
        return a < b;
    }
};

// Parameter key (lower camel case, matched exactly) to value. The factory only reads it.
using ParamMap = std::map<std::string, double, ParamKeyLess>;

// The map's value under key (absent or non-finite: the default), clamped to min..max.
double param(const ParamMap& params, std::string_view key, double fallback, double min, double max);

// Applies each listed name that the map holds through the insert's own set_parameter, in list
// order, with the stored value unchanged; an empty map applies nothing.
std::unique_ptr<Insert> configured(std::unique_ptr<Insert> insert, std::initializer_list<std::string_view> names,
                                   const ParamMap& params);

// A ready-to-prepare insert for a built-in kind or a processor slug; nullptr for anything else.
std::unique_ptr<Insert> build_insert(std::string_view kind, const ParamMap& params);

// The 49 built-in kind names, in table order.
std::span<const std::string_view> builtin_kind_names();

// Every name build_insert currently builds: the built-in kinds whose family is present, then the
// processor slugs whose kernel is present.
std::vector<std::string> buildable_kind_names();

}  // namespace orvella
