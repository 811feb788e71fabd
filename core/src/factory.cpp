/*
 * Turns a kind name and a parameter map into an insert, and lists the kinds that can be built.
 * build_insert tries the built-in kind table first and sends only names the table lacks to the
 * effects processors. param and configured help builders read clamped values and forward named
 * settings.
 */
#include "orvella/factory.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/builders.h"
#include "kind_table.h"
#include "orvella/internal_error.h"

namespace orvella {

// A missing or non-finite value takes the fallback, and the result is then clamped: with range
// 0..1, 1.5 gives 1. A NaN bound also fails the range check and throws.
double param(const ParamMap& params, std::string_view key, double fallback, double min, double max) {
    if (!(min <= max)) internal_error("parameter range with min above max");
    double v = fallback;
    if (auto it = params.find(key); it != params.end()) v = it->second;
    if (!std::isfinite(v)) v = fallback;
    return std::min(max, std::max(min, v));
}

std::unique_ptr<Insert> configured(std::unique_ptr<Insert> insert, std::initializer_list<std::string_view> names,
                                   const ParamMap& params) {
    if (params.empty()) return insert;
    for (std::string_view name : names) {
        if (auto it = params.find(name); it != params.end()) insert->set_parameter(name, it->second);
    }
    return insert;
}

std::unique_ptr<Insert> build_insert(std::string_view kind, const ParamMap& params) {
    for (const KindEntry& entry : kind_table()) {
        // A matching entry without a builder yields nullptr rather than falling through to the
        // processors.
        if (entry.name == kind) return entry.build ? entry.build(kind, params) : nullptr;
    }
    return effects::build_processor(kind, params);
}

std::span<const std::string_view> builtin_kind_names() {
    static const auto names = [] {
        std::array<std::string_view, 49> out{};
        std::transform(kind_table().begin(), kind_table().end(), out.begin(), [](const KindEntry& e) { return e.name; });
        return out;
    }();
    return names;
}

std::vector<std::string> buildable_kind_names() {
    std::vector<std::string> names;
    for (const KindEntry& entry : kind_table()) {
        // Entries with a null builder are left out, so this lists 46 table kinds before the
        // processor slugs.
        if (entry.build) names.emplace_back(entry.name);
    }
    for (std::string_view slug : effects::processor_slugs()) names.emplace_back(slug);
    return names;
}

}  // namespace orvella
