#pragma once
// The parameter panel: a headline with the effect's name and one labelled slider per
// parameter, each kept in step with its parameter's value.

#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "AudioToolbox/AUParameters.h"
#include "ViewKit/ViewKit.h"

namespace orvella::au {

struct EffectControls {
    std::vector<std::shared_ptr<AUParameter>> parameters;

    ViewKit::Element body(ViewKit::ViewContext& context) const;
};

struct ParameterSlider {
    std::shared_ptr<AUParameter> parameter;
    ViewKit::State<double> value{0.0};
    ViewKit::State<std::optional<AUParameterObserverToken>> token{std::nullopt};

    auto stateFields() { return std::tie(value, token); }
    ViewKit::Element body(ViewKit::ViewContext& context) const;
};

// The value text: two decimals.
std::string formatParameterValue(double value);

}  // namespace orvella::au
