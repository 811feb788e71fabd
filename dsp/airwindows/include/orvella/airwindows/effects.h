/*
 * Describes each of the fifteen processors as a constexpr table row: the slug callers use, the
 * kernel name and the parameter specs. A row's position is its kind, which Kind names and find
 * returns. A row's parameter order is the index order of its Params array, so reordering rows or
 * parameters changes which kernel and which setting a number selects.
 */
#pragma once

// The table of the fifteen processors: slug, kernel name and normalised parameters. The row
// index is the processor's kind.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace orvella::airwindows {

// Longest parameter list of any processor; the size of a processor's parameter array.
inline constexpr std::size_t kMaxParams = 8;
// This is the number of rows in EFFECTS and one more than the highest Kind; tables sized by it
// must keep the same row order.
inline constexpr std::size_t kEffectCount = 15;

struct ParamSpec {
    std::string_view key;    // the name under which a caller sets the parameter
    std::string_view label;  // short display label
    float default_value;     // normalised, 0..1
};

struct EffectSpec {
    std::string_view slug;
    std::string_view kernel;
    // Empty for kinds without parameters, and at most kMaxParams long; punch-comp uses all eight.
    std::span<const ParamSpec> params;
};

namespace detail {
inline constexpr ParamSpec kConsoleChannel[] = {{"fader", "Fader", 0.772f}};
inline constexpr ParamSpec kConsoleBus[] = {{"master", "Master", 1.0f}};
inline constexpr ParamSpec kTapeMachine[] = {
    {"input", "Input", 0.5f},     {"soften", "Soften", 0.5f}, {"headBump", "Head B", 0.5f},
    {"flutter", "Flutter", 0.5f}, {"output", "Output", 0.5f}, {"mix", "Dry/Wet", 1.0f}};
inline constexpr ParamSpec kThicken[] = {
    {"density", "Density", 0.2f}, {"highpass", "Highpass", 0.0f}, {"output", "Output", 1.0f}, {"mix", "Dry/Wet", 1.0f}};
inline constexpr ParamSpec kCleanDrive[] = {{"drive", "Drive", 0.0f}};
inline constexpr ParamSpec kTubeWarmth[] = {{"input", "Input", 0.5f}, {"tube", "Tube", 0.5f}};
inline constexpr ParamSpec kMixerDrive[] = {{"inTrim", "In Trim", 0.1f}, {"outPad", "Out Pad", 1.0f}};
inline constexpr ParamSpec kAirBand[] = {{"air", "Air", 0.5f}, {"ground", "Gnd", 0.5f}};
inline constexpr ParamSpec kVintageFilter[] = {
    {"lowpass", "Lowpass", 1.0f}, {"highpass", "Highpass", 0.0f}, {"nonLin", "NonLin", 0.0f}, {"mix", "Dry/Wet", 1.0f}};
// Fills all eight slots; the two threshold labels read alike, so only the keys tell the compressor
// and gate settings apart.
inline constexpr ParamSpec kPunchComp[] = {
    {"compThreshold", "Thresld", 1.0f}, {"compRatio", "C Ratio", 0.5f},   {"compAttack", "C Atk", 0.5f},
    {"compRelease", "C Rls", 0.5f},     {"gateThreshold", "Thresld", 0.0f}, {"gateRatio", "G Ratio", 0.5f},
    {"gateSustain", "G Sust", 0.5f},    {"gateRelease", "G Rls", 0.5f}};
inline constexpr ParamSpec kDistance[] = {
    {"atmosphere", "Atmosph", 0.85f}, {"darken", "Darken", 0.618f}, {"mix", "Dry/Wet", 0.618f}};
inline constexpr ParamSpec kNebulaReverb[] = {{"replace", "Replace", 0.5f},
                                              {"brightness", "Brightness", 0.5f},
                                              {"detune", "Detune", 0.5f},
                                              {"bigness", "Bigness", 1.0f},
                                              {"mix", "Dry/Wet", 1.0f}};
inline constexpr ParamSpec kToneStack[] = {{"treble", "Treble", 0.5f}, {"bass", "Bass", 0.5f}};
}  // namespace detail

// Row order must match the Kind values below: row 3 is thicken and kThicken is 3.
inline constexpr std::array<EffectSpec, kEffectCount> EFFECTS{{
    {"console-channel", "Console7Channel", detail::kConsoleChannel},
    {"console-bus", "Console7Buss", detail::kConsoleBus},
    {"tape-machine", "ToTape6", detail::kTapeMachine},
    {"thicken", "Density", detail::kThicken},
    {"clean-drive", "PurestDrive", detail::kCleanDrive},
    {"tube-warmth", "Tube2", detail::kTubeWarmth},
    {"mixer-drive", "Mackity", detail::kMixerDrive},
    {"air-band", "Air3", detail::kAirBand},
    {"vintage-filter", "Capacitor2", detail::kVintageFilter},
    {"punch-comp", "Pop3", detail::kPunchComp},
    {"distance", "Distance2", detail::kDistance},
    {"safety-clipper", "ClipOnly2", {}},
    {"transformer", "Interstage", {}},
    {"nebula-reverb", "Galactic", detail::kNebulaReverb},
    {"tone-stack", "Baxandall2", detail::kToneStack},
}};

// Kind indices, for code and tests that name a processor directly.
enum Kind : std::size_t {
    // Values are written out so each stays tied to its EFFECTS row; adding a processor means a new
    // row, a new value and a larger kEffectCount together.
    kConsoleChannel = 0,
    kConsoleBus = 1,
    kTapeMachine = 2,
    kThicken = 3,
    kCleanDrive = 4,
    kTubeWarmth = 5,
    kMixerDrive = 6,
    kAirBand = 7,
    kVintageFilter = 8,
    kPunchComp = 9,
    kDistance = 10,
    kSafetyClipper = 11,
    kTransformer = 12,
    kNebulaReverb = 13,
    kToneStack = 14,
};

// The kind whose slug equals the text byte for byte (case-sensitive, no trimming).
constexpr std::optional<std::size_t> find(std::string_view slug) {
    // A linear scan returns the first equal slug, and because it is constexpr it also works in
    // constant expressions. For example, find("thicken") gives 3, while "Thicken" or " thicken"
    // gives nullopt.
    for (std::size_t kind = 0; kind < EFFECTS.size(); ++kind) {
        if (EFFECTS[kind].slug == slug) return kind;
    }
    return std::nullopt;
}

}  // namespace orvella::airwindows
