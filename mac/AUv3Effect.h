#pragma once
// The one effect this extension offers, as a constant: the engine kind it runs, its display
// name, its component codes and its parameter table. A parameter's Audio Unit address is its
// row number; the keys and defaults are the "tape-machine" processor's own.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvella::au {

template <typename T>
struct ClosedRange {
    T lowerBound;
    T upperBound;
    bool operator==(const ClosedRange&) const = default;
};

struct AUv3Effect {
    struct Parameter {
        std::string_view key;   // engine parameter key and Audio Unit identifier
        std::string_view name;  // display name
        double defaultValue;
        ClosedRange<double> range;
        bool operator==(const Parameter&) const = default;
    };

    std::string_view kind;
    std::string_view name;
    std::string_view subtype;
    std::string_view manufacturer;
    std::span<const Parameter> parameters;

    static const AUv3Effect& tapeMachine();

    // The first four bytes of the text, padded with spaces, read big-endian.
    static uint32_t fourCC(std::string_view text);
    std::optional<std::size_t> indexOfAddress(uint64_t address) const;
    // Nothing for a non-finite value or an index outside the table; else the value within the
    // row's range.
    std::optional<double> clamped(std::ptrdiff_t index, double value) const;
};

}  // namespace orvella::au
