/*
 * Builds the parameter panel: EffectControls stacks a headline and one ParameterSlider per
 * parameter, each slider placed through the view context under its parameter's address. A slider
 * writes its parameter through a binding and, while on screen, observes it, so changes made
 * elsewhere move the slider on the main queue. The observer token taken on appear is both the
 * originator passed with the slider's own writes and what disappear removes.
 */
#include "ParameterView.h"

#include <cstdio>
#include <string>

#include "AUv3Effect.h"
#include "dispatch/dispatch.h"

namespace orvella::au {

using namespace ViewKit;

std::string formatParameterValue(double value) {
    char text[64];
    // Always two decimals, so 2.5 shows as "2.50" and 1.0/3 as "0.33".
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

Element EffectControls::body(ViewContext& context) const {
    std::vector<Element> rows;
    rows.push_back(Text("Orvella \u00b7 " + std::string(AUv3Effect::tapeMachine().name)).font(Font::headline));
    for (Element& slider :
         ForEach(parameters, [](const std::shared_ptr<AUParameter>& p) { return p->address(); },
                 [&](const std::shared_ptr<AUParameter>& p, AUParameterAddress id) {
                     // The address as text is the slider's key, e.g. address 3 gives "3".
                     return context.view(ParameterSlider{p}, std::to_string(id));
                 }))
        rows.push_back(std::move(slider));
    return VStack(HorizontalAlignment::leading, 12, std::move(rows))
        .padding(16)
        .frame(FrameLayout::flexible(infinity, infinity, Alignment::topLeading));
}

Element ParameterSlider::body(ViewContext& context) const {
    const auto value = this->value;
    const auto token = this->token;
    const auto parameter = this->parameter;

    // The slider is its own observer's originator, so its own moves are not echoed back.
    Binding<double> binding{
        [value] { return value.get(); },
        [value, token, parameter](double v) {
            value.set(v);
            // Until the slider has appeared there is no token, and nullptr goes as the originator.
            parameter->setValue(AUValue(v), token.get().value_or(nullptr));
        }};

    return HStack(VerticalAlignment::center, std::nullopt,
                  {
                      Text(parameter->displayName()).frame(FrameLayout::fixedWidth(96, Alignment::leading)),
                      Slider(binding, {double(parameter->minValue()), double(parameter->maxValue())})
                          .accessibilityLabel(parameter->displayName()),
                      Text(formatParameterValue(value.get()))
                          .monospacedDigit()
                          .frame(FrameLayout::fixedWidth(44, Alignment::trailing)),
                  })
        .onAppear([value, token, parameter] {
            // The current value is read before observing starts, so the slider shows it without
            // waiting for a change.
            value.set(double(parameter->value()));
            // Observers are called on whatever thread set the value; the view changes on the
            // main queue only.
            token.set(parameter->tokenByAddingParameterObserver([value](AUParameterAddress, AUValue newValue) {
                dispatch_async(dispatch_get_main_queue(), [value, newValue] { value.set(double(newValue)); });
            }));
        })
        .onDisappear([token, parameter] {
            if (token.get()) parameter->removeParameterObserver(*token.get());
        });
}

}  // namespace orvella::au
