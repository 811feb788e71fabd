/*
 * Checks the fixed description of the tape-machine effect: its identity strings and its six
 * parameters with their defaults and ranges. It also checks the helpers that turn a text into a
 * 32-bit four-character code, a parameter address into an index, and a value into one held within
 * its parameter's range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AUv3Effect.h"

namespace orvella::au {
namespace {

using Parameter = AUv3Effect::Parameter;

TEST(EffectDescription, TapeMachineTable) {
    const AUv3Effect& effect = AUv3Effect::tapeMachine();
    EXPECT_EQ(effect.kind, "tape-machine");
    EXPECT_EQ(effect.name, "Tape Machine");
    EXPECT_EQ(effect.subtype, "ovtp");
    EXPECT_EQ(effect.manufacturer, "Orvl");
    const std::vector<Parameter> expected{
        {"input", "Input", 0.5, {0, 1}},      {"soften", "Soften", 0.5, {0, 1}}, {"headBump", "Head Bump", 0.5, {0, 1}},
        {"flutter", "Flutter", 0.5, {0, 1}}, {"output", "Output", 0.5, {0, 1}}, {"mix", "Mix", 1.0, {0, 1}},
    };
    ASSERT_EQ(effect.parameters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(effect.parameters[i], expected[i]) << i;
    // tapeMachine returns the same object on every call, so equal addresses prove there is one
    // shared instance.
    EXPECT_EQ(&AUv3Effect::tapeMachine(), &effect);  // built once
}

// Changing any single field must break equality, including only the case of the display name or
// only one end of the range.
TEST(EffectDescription, ParameterEqualityComparesEveryField) {
    const Parameter base{"mix", "Mix", 1.0, {0, 1}};
    EXPECT_EQ(base, (Parameter{"mix", "Mix", 1.0, {0, 1}}));
    EXPECT_NE(base, (Parameter{"mix", "mix", 1.0, {0, 1}}));
    EXPECT_NE(base, (Parameter{"mix", "Mix", 0.5, {0, 1}}));
    EXPECT_NE(base, (Parameter{"mix", "Mix", 1.0, {0, 2}}));
    EXPECT_NE(base, (Parameter{"mix", "Mix", 1.0, {-1, 1}}));
}

// Only the first four bytes count, and a shorter text is padded on the right, so "ab" keeps its
// bytes at the high end. The two-byte UTF-8 character takes two of the four places.
TEST(EffectDescription, FourCC) {
    EXPECT_EQ(AUv3Effect::fourCC("ovtp"), 0x6f767470u);
    EXPECT_EQ(AUv3Effect::fourCC("Orvl"), 0x4f72766cu);
    EXPECT_EQ(AUv3Effect::fourCC("aufx-extra"), AUv3Effect::fourCC("aufx"));
    EXPECT_EQ(AUv3Effect::fourCC(""), 0x20202020u);
    EXPECT_EQ(AUv3Effect::fourCC("ab"), 0x61622020u);
    EXPECT_EQ(AUv3Effect::fourCC("\xC3\xA9z"), 0xC3A97A20u);  // bytes, not characters
}

// Addresses map straight to indices 0 to 5. Anything past the last parameter, up to the largest
// unsigned value, gives nullopt.
TEST(EffectDescription, IndexOfAddress) {
    const AUv3Effect& effect = AUv3Effect::tapeMachine();
    EXPECT_EQ(effect.indexOfAddress(0), 0u);
    EXPECT_EQ(effect.indexOfAddress(5), 5u);
    EXPECT_EQ(effect.indexOfAddress(6), std::nullopt);
    EXPECT_EQ(effect.indexOfAddress(~0ull), std::nullopt);
}

// In-range values pass unchanged, and out-of-range ones move to the nearer end (1.5 on mix gives
// 1.0, -0.25 on input gives 0.0). An index outside 0 to 5, including -1, or a NaN or infinite
// value gives nullopt instead of a number.
TEST(EffectDescription, Clamped) {
    const AUv3Effect& effect = AUv3Effect::tapeMachine();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::ptrdiff_t index;
        double value;
        std::optional<double> expected;
    };
    for (const Case& c : std::vector<Case>{{5, 1.5, 1.0},
                                           {0, -0.25, 0.0},
                                           {2, 0.3, 0.3},
                                           {6, 0.5, std::nullopt},
                                           {-1, 0.5, std::nullopt},
                                           {0, nan, std::nullopt},
                                           {0, inf, std::nullopt},
                                           {0, -inf, std::nullopt}})
        EXPECT_EQ(effect.clamped(c.index, c.value), c.expected) << c.index << " " << c.value;
}

}  // namespace
}  // namespace orvella::au
