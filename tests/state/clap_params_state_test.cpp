// Parameters and saved state of CLAP plugins opened in process, with a fixture for each behaviour
// and message. (Every Debian zam-plugins plugin goes through the requests in helper processes.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixture_support.h"
#include "orvella/buffer.h"
#include "orvella/plugin_host/clap/live_insert.h"
#include "orvella/plugin_host/file_unit.h"

namespace orvella {
namespace {

constexpr std::uint32_t kGain = 0, kMode = 1, kBig = 4000000000u;

std::unique_ptr<FileUnit> open_unit(const std::string& path, const std::string& id, std::size_t max_block = 256) {
    auto unit = FileUnit::open("clap", path, id, 48000.0, max_block);
    if (!unit) throw std::runtime_error(unit.error());
    return unit.take();
}
std::unique_ptr<FileUnit> open_fixture(const std::string& id) {
    return open_unit(test::fixtures(), "org.orvella.fixture." + id);
}

std::vector<std::string> keys(const std::vector<ParamInfo>& params) {
    std::vector<std::string> list;
    for (const auto& p : params) list.push_back(p.key);
    return list;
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

TEST(ClapParams, ASetValueIsWhatThePluginReportsAndWhatTheAudioGets) {
    auto unit = open_fixture("gain");
    auto insert = unit->insert().take();
    auto listed = unit->params();
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(keys(listed.value()), (std::vector<std::string>{"0", "1", "3", "4", "4000000000"}));
    EXPECT_EQ(unit->param_value(kGain), 1.0);
    EXPECT_EQ(output_of_ones(*insert), 1.0f);

    ASSERT_TRUE(unit->set_param(kGain, 0.5));
    ASSERT_TRUE(unit->set_param(kBig, -0.75));
    // Listing hands queued values to the plugin first, so it reports them without a block.
    ASSERT_TRUE(unit->params());
    EXPECT_EQ(unit->param_value(kGain), 0.5);
    EXPECT_EQ(unit->param_value(kBig), -0.75);
    EXPECT_EQ(output_of_ones(*insert), 0.5f);

    // Set while the audio runs: the next block carries it.
    ASSERT_TRUE(unit->set_param(kGain, 0.25));
    EXPECT_EQ(output_of_ones(*insert), 0.25f);

    EXPECT_FALSE(unit->set_param(4294967295u, 1.0));  // CLAP's invalid id
    EXPECT_FALSE(unit->set_param(kGain, NAN));
    EXPECT_FALSE(unit->param_value(4294967295u));
    EXPECT_FALSE(unit->param_value(2));  // hidden: the plugin does not say

    // A plugin without parameters lists none and takes none.
    auto plain = open_fixture("passthrough");
    ASSERT_TRUE(plain->params());
    EXPECT_TRUE(plain->params().value().empty());
    EXPECT_FALSE(plain->set_param(0, 1.0));
    EXPECT_FALSE(plain->param_value(0));
}

// A CLAP plugin may trust every parameter event to carry an id it declared for the host to set
// and a value inside that parameter's [min, max]. Both ways a value comes in, set_param and the insert's queue
// (which a channel's parameter events fill), hold it to that.
TEST(ClapParams, OnlyDeclaredIdsReachThePluginAndTheirValuesArriveInRange) {
    test::FixtureProbe probe;
    auto gain = open_fixture("gain");
    auto unbounded = open_fixture("unbounded");  // the big parameter's minimum is -inf
    struct Case {
        FileUnit* unit;
        std::uint32_t id;
        double value;
        std::optional<double> arrives;  // none: refused by set_param, dropped from the queue
    };
    const Case cases[] = {
        {gain.get(), kGain, 1e9, 2.0},
        {gain.get(), kGain, -1e9, 0.0},
        {gain.get(), kGain, 1.5, 1.5},
        {gain.get(), kMode, 3.5, 3.0},
        {gain.get(), kBig, -7.0, -1.0},
        {gain.get(), 2, 5.0, std::nullopt},  // declared, but hidden: not the host's to set
        {gain.get(), 12, 0.5, std::nullopt},
        {gain.get(), 5, 0.5, std::nullopt},
        {gain.get(), 4294967295u, 0.5, std::nullopt},
        {gain.get(), kGain, NAN, std::nullopt},
        {gain.get(), kGain, -INFINITY, std::nullopt},
        {unbounded.get(), kBig, -1e300, -1e300},
        {unbounded.get(), kBig, 1e9, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.value);
        auto insert = c.unit->insert().take();
        probe.clear();
        EXPECT_EQ(c.unit->set_param(c.id, c.value), c.arrives.has_value());
        output_of_ones(*insert);
        insert->set_parameter(std::to_string(c.id), c.value);
        output_of_ones(*insert);
        std::vector<std::pair<std::uint32_t, double>> arrived;
        for (const auto& e : probe.events()) {
            if (e.type == clap::CLAP_EVENT_PARAM_VALUE) arrived.emplace_back(e.param_id, e.value);
        }
        if (c.arrives) {
            const std::pair<std::uint32_t, double> held{c.id, *c.arrives};
            EXPECT_EQ(arrived, (std::vector{held, held}));
        } else {
            EXPECT_TRUE(arrived.empty());
        }
    }
}

TEST(ClapState, SavedValuesComeBackAfterChanges) {
    test::FixtureProbe probe;
    auto unit = open_fixture("gain");
    ASSERT_TRUE(unit->set_param(kGain, 0.25));
    ASSERT_TRUE(unit->set_param(kMode, 2.0));
    ASSERT_TRUE(unit->set_param(kBig, -0.5));
    probe.clear();
    // Saved straight after setting: a one-frame block hands the values over before the save.
    auto saved = unit->save_state();
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(probe.process_calls(), 1u);
    EXPECT_EQ(probe.last_frames(), 1u);
    ASSERT_EQ(saved.value().size(), 28u);
    EXPECT_EQ(std::memcmp(saved.value().data(), "FXS1", 4), 0);
    double gain = 0;
    std::memcpy(&gain, saved.value().data() + 4, sizeof gain);
    EXPECT_EQ(gain, 0.25);

    // Nothing queued: saving again runs no block and writes the same bytes.
    probe.clear();
    EXPECT_EQ(unit->save_state().value(), saved.value());
    EXPECT_EQ(probe.process_calls(), 0u);

    // Values set just before loading must not overwrite the loaded state at the next block.
    auto insert = unit->insert().take();
    ASSERT_TRUE(unit->set_param(kGain, 2.0));
    ASSERT_TRUE(unit->set_param(kMode, 3.0));
    ASSERT_FALSE(unit->load_state(saved.value()));
    EXPECT_EQ(output_of_ones(*insert), 0.25f);
    EXPECT_EQ(unit->param_value(kGain), 0.25);
    EXPECT_EQ(unit->param_value(kMode), 2.0);
    EXPECT_EQ(unit->param_value(kBig), -0.5);

    // Another instance takes the same bytes.
    auto other = open_fixture("gain");
    ASSERT_FALSE(other->load_state(saved.value()));
    EXPECT_EQ(other->param_value(kMode), 2.0);
    EXPECT_EQ(output_of_ones(*other->insert().take()), 0.25f);
}

TEST(ClapState, RefusalsCarryTheirMessagesAndTheUnitKeepsWorking) {
    auto plain = open_fixture("passthrough");
    EXPECT_EQ(plain->load_state({}), "the plugin does not load state");
    auto none = plain->save_state();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "the plugin does not save its state");

    auto refusing = open_fixture("state-refuses");
    EXPECT_EQ(refusing->load_state(std::vector<unsigned char>(28)),
              "the plugin refused its saved state: Failed to load plugin state");
    auto refused = refusing->save_state();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the plugin would not save its state: Failed to save plugin state");

    // A foreign or cut state is refused by the plugin; what it had stays, and it keeps running.
    auto unit = open_fixture("gain");
    auto insert = unit->insert().take();
    ASSERT_TRUE(unit->set_param(kGain, 0.5));
    const auto good = unit->save_state().value();
    for (const std::vector<unsigned char>& bad :
         {std::vector<unsigned char>{}, std::vector<unsigned char>(good.begin(), good.end() - 1),
          std::vector<unsigned char>(28, 0x41), [&] { auto longer = good; longer.push_back(0); return longer; }()}) {
        EXPECT_EQ(unit->load_state(bad), "the plugin refused its saved state: Failed to load plugin state");
    }
    EXPECT_EQ(unit->param_value(kGain), 0.5);
    EXPECT_EQ(output_of_ones(*insert), 0.5f);
    EXPECT_EQ(unit->save_state().value(), good);
}

TEST(CountLimits, AbsurdCountsAreRefusedWithAMessage) {
    const std::pair<const char*, const char*> cases[] = {
        {"too-many-params", "the plugin reports 4294967295 parameters; at most 65536 are hosted"},
        {"too-many-ports", "the plugin reports 4294967295 audio ports; at most 256 are hosted"},
        {"wide-channels", "the plugin reports 4294967295 channels on one audio port; at most 1024 are hosted"},
    };
    for (const auto& [id, message] : cases) {
        auto unit = FileUnit::open("clap", test::fixtures(), std::string("org.orvella.fixture.") + id, 48000.0, 256);
        ASSERT_FALSE(unit) << id;
        EXPECT_EQ(unit.error(), message);
    }
}

}  // namespace
}  // namespace orvella
