// Parameters and saved state of VST3 plugins opened in process, on the fixture classes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "orvella/buffer.h"
#include "orvella/plugin_host/file_unit.h"
#include "orvella/plugin_host/vst3/state_blob.h"
#include "vst3_fixture.h"

namespace orvella {
namespace {

using Bytes = std::vector<unsigned char>;

std::unique_ptr<FileUnit> open_class(int index) {
    auto unit = FileUnit::open("vst3", test::vst3_fixtures(), test::vst3_fixture_cid(index), 48000.0, 256);
    if (!unit) throw std::runtime_error(unit.error());
    return unit.take();
}

bool logged(const test::Vst3Probe& probe, const std::string& call) {
    const std::string calls = "," + probe.calls() + ",";
    return calls.find("," + call + ",") != std::string::npos;
}

// The output of one block of ones through the insert (channel 0, first frame).
float output_of_ones(Insert& insert) {
    AudioBuffer buffer(2, 64);
    for (std::size_t c = 0; c < 2; ++c) {
        auto s = buffer.channel_mut(c);
        std::fill(s.begin(), s.end(), 1.0f);
    }
    insert.process(buffer, 0, 64);
    return buffer.channel(0)[0];
}

Bytes blob(std::uint32_t c, std::uint32_t k, std::size_t total) {
    Bytes out = {'O', 'V', 'V', '3'};
    for (std::uint32_t v : {c, k}) {
        for (int s = 0; s < 32; s += 8) out.push_back(static_cast<unsigned char>(v >> s));
    }
    out.resize(total, 0);
    return out;
}

TEST(Vst3Params, ListsTheVisibleParametersNormalizedWithTheirTexts) {
    auto unit = open_class(test::kParams);
    auto listed = unit->params();
    ASSERT_TRUE(listed) << listed.error();
    const auto& params = listed.value();
    ASSERT_EQ(params.size(), 4u);  // the read-only meter and the hidden one are left out
    EXPECT_EQ(params[0].key, "0");
    EXPECT_EQ(params[0].name, "Gain");
    EXPECT_EQ(params[0].module, "");
    EXPECT_EQ(params[0].min, 0.0);
    EXPECT_EQ(params[0].max, 1.0);
    EXPECT_EQ(params[0].default_value, 0.5);
    EXPECT_FALSE(params[0].stepped);
    EXPECT_EQ(params[0].default_text, "1.00 dB");
    EXPECT_EQ(params[0].min_text, "0.00 dB");
    EXPECT_EQ(params[0].max_text, "2.00 dB");
    EXPECT_TRUE(params[0].value_labels.empty());

    EXPECT_EQ(params[1].key, "10");
    EXPECT_TRUE(params[1].stepped);
    EXPECT_EQ(params[1].value_labels, (std::vector<std::string>{"0.00", "2.00"}));  // one step: 0 and 1
    EXPECT_EQ(params[2].key, "11");
    EXPECT_TRUE(params[2].value_labels.empty());  // 24 steps: too many to label
    EXPECT_EQ(params[3].value_labels, (std::vector<std::string>{"0.00", "0.67", "1.33", "2.00"}));

    // A plugin without an edit controller has no parameters to list.
    auto plain = FileUnit::open("vst3", test::vst3_fixtures(), test::vst3_fixture_cid(test::kControllerFails), 48000.0, 256);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_TRUE(plain.value()->params().value().empty());
    EXPECT_FALSE(plain.value()->set_param(0, 0.5));
    EXPECT_FALSE(plain.value()->param_value(0));
}

TEST(Vst3Params, SetParamClampsTellsTheControllerAndReachesTheAudio) {
    test::Vst3Probe probe;
    auto unit = open_class(test::kGain);
    auto insert = unit->insert().take();
    EXPECT_EQ(output_of_ones(*insert), 1.0f);  // the signal times twice the normalized gain

    probe.clear();
    EXPECT_FALSE(unit->set_param(0, NAN));
    EXPECT_EQ(probe.calls().find("set:"), std::string::npos);  // refused untold
    EXPECT_TRUE(unit->set_param(0, 3.0));
    EXPECT_TRUE(logged(probe, "set:0=1"));
    EXPECT_EQ(unit->param_value(0), 1.0);
    EXPECT_EQ(output_of_ones(*insert), 2.0f);
    EXPECT_TRUE(unit->set_param(0, 0.125));
    EXPECT_EQ(output_of_ones(*insert), 0.25f);

}

// Only the parameters that "params" lists are the host's to set: a read-only meter (13), a hidden
// parameter (14) and an id the controller does not have (99) reach neither the controller nor the
// processor, whether set by request or by a channel.
TEST(Vst3Params, OnlyListedParametersAreSetByRequestOrChannel) {
    test::Vst3Probe probe;
    auto unit = open_class(test::kParams);
    auto insert = unit->insert().take();
    output_of_ones(*insert);
    probe.clear();
    struct Case {
        std::uint32_t id;
        bool listed;
    };
    const std::vector<Case> cases = {{10, true}, {13, false}, {14, false}, {99, false}};
    for (const Case c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(unit->set_param(c.id, 0.25), c.listed);
        EXPECT_EQ(logged(probe, "set:" + std::to_string(c.id) + "=0.25"), c.listed);
    }
    output_of_ones(*insert);
    for (const Case c : cases) EXPECT_EQ(insert->set_parameter(std::to_string(c.id), 0.75), c.listed) << c.id;
    output_of_ones(*insert);
    std::vector<std::pair<std::uint32_t, double>> reached;
    for (const auto& e : probe.events()) {
        if (e.type == 0xFFFF) reached.emplace_back(e.param_id, e.value);
    }
    EXPECT_EQ(reached, (std::vector<std::pair<std::uint32_t, double>>{{10, 0.25}, {10, 0.75}})) << probe.calls();
}

TEST(Vst3State, RoundTripsThroughTheContainerHereAndInAnotherUnit) {
    test::Vst3Probe probe;
    auto unit = open_class(test::kGain);
    ASSERT_TRUE(unit->set_param(0, 0.25));
    // Saved straight after setting: the processor gets the value in a call of no samples first.
    auto saved = unit->save_state();
    ASSERT_TRUE(saved) << saved.error();
    const auto parts = vst3_state::read(saved.value());
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->component.size(), 8u);
    double gain = 0;
    std::memcpy(&gain, parts->component.data(), 8);
    EXPECT_EQ(gain, 0.25);
    EXPECT_EQ(Bytes(parts->controller.begin(), parts->controller.end()), (Bytes{'C', 'T', 'R', 'L'}));
    EXPECT_EQ(saved.value().size(), 12u + 8u + 4u);

    // A value set just before loading must not overwrite the loaded state at the next block.
    ASSERT_TRUE(unit->set_param(0, 0.75));
    probe.clear();
    EXPECT_EQ(unit->load_state(saved.value()), std::nullopt);
    EXPECT_TRUE(logged(probe, "component-state:e"));
    EXPECT_TRUE(logged(probe, "state:e"));
    EXPECT_EQ(unit->param_value(0), 0.25);
    EXPECT_EQ(output_of_ones(*unit->insert().take()), 0.5f);

    auto other = open_class(test::kGain);
    EXPECT_EQ(other->load_state(saved.value()), std::nullopt);
    EXPECT_EQ(other->param_value(0), 0.25);
    EXPECT_EQ(other->save_state().value(), saved.value());

    // A single-object plugin writes no controller part, and loading tells it only as a
    // controller of component state.
    auto single = open_class(test::kSingle);
    auto single_saved = single->save_state();
    ASSERT_TRUE(single_saved);
    EXPECT_EQ(vst3_state::read(single_saved.value())->controller.size(), 0u);
    probe.clear();
    EXPECT_EQ(single->load_state(single_saved.value()), std::nullopt);
    EXPECT_TRUE(logged(probe, "component-state:e"));
    EXPECT_FALSE(logged(probe, "state:e"));

    // A separate controller that keeps no state gives a container with an empty controller part.
    auto params = open_class(test::kParams);
    auto params_saved = params->save_state();
    ASSERT_TRUE(params_saved) << params_saved.error();
    EXPECT_EQ(vst3_state::read(params_saved.value())->controller.size(), 0u);
}

TEST(Vst3State, RefusalsCarryTheirMessagesAndTheUnitKeepsWorking) {
    auto unit = open_class(test::kGain);
    auto insert = unit->insert().take();
    ASSERT_TRUE(unit->set_param(0, 0.25));
    const Bytes good = unit->save_state().value();

    const std::string foreign = "the saved state is not a Orvella VST3 state";
    const std::string refused = "the plugin refused its saved state";
    Bytes other_magic = good;
    other_magic[3] = '4';
    Bytes three_bytes = blob(3, 0, 12 + 3);
    three_bytes[8 + 3] = 0;  // k, after the 3 component bytes
    const std::pair<Bytes, std::string> cases[] = {
        {Bytes{}, foreign},
        {Bytes(good.begin(), good.begin() + 11), foreign},
        {other_magic, foreign},
        {Bytes(good.begin(), good.end() - 1), foreign},  // the controller part cut short
        {blob(10, 0, 21), foreign},
        {Bytes{'f', 'o', 'o'}, foreign},
        {three_bytes, refused},  // a component state the plugin cannot read
    };
    for (const auto& [bytes, message] : cases) EXPECT_EQ(unit->load_state(bytes), message) << bytes.size();
    EXPECT_EQ(unit->param_value(0), 0.25);
    EXPECT_EQ(output_of_ones(*insert), 0.5f);
    EXPECT_EQ(unit->save_state().value(), good);

    // An empty component part is what a fresh plugin takes: it keeps its defaults.
    EXPECT_EQ(unit->load_state(blob(0, 0, 12)), std::nullopt);

    auto refusing = open_class(test::kStateRefuses);
    auto none = refusing->save_state();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "the plugin would not save its state");
    EXPECT_EQ(refusing->load_state(good), refused);
}

// A controller reporting 2^31 - 1 parameters (and answering for each) would have the helper
// collect ids until it runs out of memory.
TEST(Vst3Params, AnAbsurdParameterCountIsRefusedAtOpening) {
    auto unit = FileUnit::open("vst3", test::vst3_fixtures(), test::vst3_fixture_cid(test::kTooManyParams), 48000.0, 256);
    ASSERT_FALSE(unit);
    EXPECT_EQ(unit.error(), "the plugin reports 2147483647 parameters; at most 65536 are hosted");
}

}  // namespace
}  // namespace orvella
