// The parameter and state requests, and state given with "open", in real helper processes: the
// fixtures for each member, message and value, audio over a host-made channel, and every plugin
// of the Debian zam-plugins package for the round trip between two helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "channel_blocks.h"
#include "helper/base64.h"
#include "helper_process.h"
#include "helper_requests.h"
#include "host_channel.h"
#include "orvella/plugin_host/vst3/module.h"

namespace orvella {
namespace {

using nlohmann::json;
using test::BlockRunner;
using test::HelperOptions;
using test::HelperProcess;
using test::HostChannel;
using test::ask;
using test::open_plugin;

const std::string kFixtures = std::string(ORVELLA_CLAP_FIXTURE_DIR) + "/fixture-plugins.clap";
const std::string kVst3Fixtures = std::string(ORVELLA_VST3_FIXTURE_DIR) + "/fixture-plugins.vst3";

HelperOptions headless() { return HelperOptions{{"serve"}, {}, {"DISPLAY"}, {}}; }

// Collects an object's member names in iteration order; nlohmann::json keeps object members sorted
// by key, so the tests compare against alphabetical lists such as {"ok", "re", "state"}.
std::vector<std::string> keys(const json& object) {
    std::vector<std::string> list;
    for (auto it = object.begin(); it != object.end(); ++it) list.push_back(it.key());
    return list;
}

// Opens a plugin from the CLAP fixture bundle by its short name, so "gain" becomes
// "org.orvella.fixture.gain"; extra members such as "channel" or "state" are handed on to
// open_plugin unchanged.
std::uint64_t open_fixture(HelperProcess& helper, const std::string& id, const json& extra = json::object()) {
    return open_plugin(helper, kFixtures, "org.orvella.fixture." + id, extra);
}

// "current" of every listed parameter, by its "id".
std::map<std::string, json> currents(HelperProcess& helper, std::uint64_t instance) {
    const json reply = ask(helper, {{"op", "params"}, {"instance", instance}});
    // A refused request throws, so a failure stops the test instead of yielding an empty map that
    // could compare equal to another empty map.
    if (reply["ok"] != true) throw std::runtime_error(reply.dump());
    std::map<std::string, json> values;
    // Values stay json so that a null current (a value that is not finite) can still be compared;
    // the map is keyed by id strings, so whole maps compare parameter by parameter.
    for (const auto& p : reply["params"]) values[p["id"]] = p["current"];
    return values;
}

std::string saved_state(HelperProcess& helper, std::uint64_t instance) {
    const json reply = ask(helper, {{"op", "save-state"}, {"instance", instance}});
    if (reply["ok"] != true) throw std::runtime_error(reply.dump());
    // Besides the state, this checks that a successful save-state reply has exactly the members
    // ok, re and state and nothing more.
    EXPECT_EQ(keys(reply), (std::vector<std::string>{"ok", "re", "state"}));
    return reply["state"];
}

// param and value are json rather than numbers so tests can send strings, fractions, negatives and
// nulls that the helper must refuse.
json set_param(HelperProcess& helper, std::uint64_t instance, const json& param, const json& value) {
    return ask(helper, {{"op", "set-param"}, {"instance", instance}, {"param", param}, {"value", value}});
}

TEST(ParamsRequest, ListsEveryParameterWithItsMembers) {
    HelperProcess helper(headless());
    const auto gain = open_fixture(helper, "gain");
    const json reply = ask(helper, {{"op", "params"}, {"instance", gain}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    // The fixture declares six parameters, one of them hidden; the request lists only the five the
    // host may see.
    ASSERT_EQ(reply["params"].size(), 5u);  // the hidden one is left out
    // Comparing the whole object checks every member at once, including the plugin's own text for
    // the current value.
    EXPECT_EQ(reply["params"][0], (json{{"current", 1.0}, {"default", 1.0}, {"id", "0"}, {"max", 2.0}, {"min", 0.0},
                                        {"name", "Gain"}, {"stepped", false}, {"valueText", "1.00 x"}}));
    for (const auto& p : reply["params"]) {
        EXPECT_EQ(keys(p), (std::vector<std::string>{"current", "default", "id", "max", "min", "name", "stepped",
                                                      "valueText"}));
    }
    EXPECT_EQ(reply["params"][1]["stepped"], true);
    EXPECT_EQ(reply["params"][4]["id"], "4000000000");
    EXPECT_EQ(reply["params"][4]["valueText"], "");  // the plugin has no text for it

    // Numbers that are not finite are null: an infinite minimum, no default, no current value.
    const auto unbounded = open_fixture(helper, "unbounded");
    // The fifth parameter of the unbounded fixture has an infinite minimum and no finite default
    // or current value.
    const json odd = ask(helper, {{"op", "params"}, {"instance", unbounded}})["params"][4];
    EXPECT_EQ(odd["min"], nullptr);
    EXPECT_EQ(odd["default"], nullptr);
    EXPECT_EQ(odd["current"], nullptr);
    EXPECT_EQ(odd["max"], 1.0);

    // A plugin without parameters lists none.
    const auto plain = open_fixture(helper, "passthrough");
    // An empty array, not null or a missing member.
    EXPECT_EQ(ask(helper, {{"op", "params"}, {"instance", plain}})["params"], json::array());
}

TEST(SetParamRequest, ChecksItsMembersAndMovesTheValue) {
    HelperProcess helper(headless());
    const auto gain = open_fixture(helper, "gain");
    const std::string needs = "set-param needs param and value";
    const std::string nan = "the value is not a number";
    struct Case {
        json request;
        std::string error;
    };
    const json base = {{"op", "set-param"}, {"instance", gain}};
    auto with = [&](json members) {
        json r = base;
        r.update(members);
        return r;
    };
    // Types are checked first: param must be a non-negative integer and value a number. An id of
    // 2^32 passes that check but is answered with the not-a-number text, while 2^32 - 1 still fits
    // and reaches the plugin, which has not declared it.
    const Case cases[] = {
        {with({{"value", 0.5}}), needs},
        {with({{"param", 0}}), needs},
        {with({{"param", 3.5}, {"value", 0.5}}), needs},
        {with({{"param", -1}, {"value", 0.5}}), needs},
        {with({{"param", "0"}, {"value", 0.5}}), needs},
        {with({{"param", 0}, {"value", "0.5"}}), needs},
        {with({{"param", 0}, {"value", nullptr}}), needs},
        {with({{"param", 4294967296u}, {"value", 0.5}}), nan},
        {with({{"param", 4294967295u}, {"value", 0.5}}), "the plugin did not take the value"},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(helper, c.request)["error"], c.error) << c.request.dump();
    // An id past 2^64 - 1, which the JSON writer here cannot make.
    helper.send_line(R"({"op":"set-param","instance":)" + std::to_string(gain) +
                     R"(,"param":99999999999999999999,"value":1,"id":"big"})");
    const auto big = helper.wait_reply("big");
    ASSERT_TRUE(big);
    EXPECT_EQ((*big)["error"], nan);
    // After every refusal above, the gain still holds its default of 1.0.
    EXPECT_EQ(currents(helper, gain)["0"], 1.0);  // nothing refused reached the plugin

    const json ok = set_param(helper, gain, 0, 0.5);
    // A successful set-param reply carries only ok and re.
    EXPECT_EQ(keys(ok), (std::vector<std::string>{"ok", "re"}));
    EXPECT_EQ(ok["ok"], true);
    EXPECT_EQ(currents(helper, gain)["0"], 0.5);
    // An id above 2^31 checks that ids are not squeezed through a signed 32-bit type; -0.25 is a
    // negative value inside that parameter's range.
    EXPECT_EQ(set_param(helper, gain, 4000000000u, -0.25)["ok"], true);
    EXPECT_EQ(currents(helper, gain)["4000000000"], -0.25);

    const auto plain = open_fixture(helper, "passthrough");
    // The passthrough fixture declares no parameters, so even id 0 is refused.
    EXPECT_EQ(set_param(helper, plain, 0, 1.0)["error"], "the plugin did not take the value");
}

TEST(SetParamRequest, ReachesTheAudioOnTheChannel) {
    HelperProcess helper(headless());
    HostChannel channel({.max_frames = 64});
    const auto gain = open_fixture(helper, "gain", {{"channel", channel.name()}});
    channel.unlink();
    BlockRunner blocks(channel);
    // Fills both input planes with 1.0 and returns the last sample of the second output plane, so
    // the result equals the gain in force for that block.
    auto output_of_ones = [&] {
        for (std::size_t c = 0; c < 2; ++c) std::ranges::fill(channel.input_plane(c), 1.0f);
        EXPECT_TRUE(blocks.run(64));
        return channel.output_plane(1)[63];
    };
    EXPECT_EQ(output_of_ones(), 1.0f);
    // No block runs between the request and the next output, so the change must reach the plugin
    // through the channel's next process call: gain 0.25 turns 1.0 into 0.25.
    ASSERT_EQ(set_param(helper, gain, 0, 0.25)["ok"], true);
    EXPECT_EQ(output_of_ones(), 0.25f);
    ASSERT_EQ(set_param(helper, gain, 0, 1.5)["ok"], true);
    // 1.5 lies inside the gain's 0 to 2 range and is kept exactly.
    EXPECT_EQ(currents(helper, gain)["0"], 1.5);
    EXPECT_EQ(output_of_ones(), 1.5f);
}

TEST(StateRequests, RoundTripInOneHelperAndAnother) {
    HelperProcess helper(headless());
    const auto gain = open_fixture(helper, "gain");
    // The replies are not checked here; a failed set shows up later when the saved currents are
    // compared.
    set_param(helper, gain, 0, 0.25);
    set_param(helper, gain, 1, 2.0);
    const std::string state = saved_state(helper, gain);
    const auto saved = currents(helper, gain);
    EXPECT_EQ(saved.at("0"), 0.25);

    set_param(helper, gain, 0, 1.75);
    set_param(helper, gain, 1, 3.0);
    // Makes sure the load below has something to undo; otherwise an ignored load would pass.
    ASSERT_NE(currents(helper, gain), saved);
    const json loaded = ask(helper, {{"op", "load-state"}, {"instance", gain}, {"state", state}});
    EXPECT_EQ(keys(loaded), (std::vector<std::string>{"ok", "re"}));
    EXPECT_EQ(currents(helper, gain), saved);

    // "open" with the state starts with it, here and in another helper.
    EXPECT_EQ(currents(helper, open_fixture(helper, "gain", {{"state", state}})), saved);
    HelperProcess other(headless());
    EXPECT_EQ(currents(other, open_fixture(other, "gain", {{"state", state}})), saved);
    const auto fresh = open_fixture(other, "gain");
    ASSERT_EQ(ask(other, {{"op", "load-state"}, {"instance", fresh}, {"state", state}})["ok"], true);
    EXPECT_EQ(currents(other, fresh), saved);
    // Saving after a load in another helper gives back the same text, character for character.
    EXPECT_EQ(saved_state(other, fresh), state);
}

TEST(StateRequests, RefusalsCarryTheirMessagesAndTheInstanceKeepsWorking) {
    HelperProcess helper(headless());
    HostChannel channel({.max_frames = 64});
    const auto gain = open_fixture(helper, "gain", {{"channel", channel.name()}});
    channel.unlink();
    set_param(helper, gain, 0, 0.5);
    const std::string state = saved_state(helper, gain);

    const std::string not_base64 = "its saved state is not valid base64";
    const std::string refused = "the plugin refused its saved state: Failed to load plugin state";
    // Missing, non-string, badly padded or whitespace-bearing states fail base64 decoding;
    // well-formed base64 the plugin cannot use gives the plugin's refusal. Cutting the last four
    // characters keeps valid base64 but a short payload, while replacing them with three breaks
    // the length.
    const std::pair<json, std::string> cases[] = {
        {json(), not_base64},  // no "state"
        {json(42), not_base64},
        {json::array({state}), not_base64},
        {"Zm9", not_base64},
        {state.substr(0, state.size() - 4) + "Zm9", not_base64},
        {state + "\n", not_base64},
        {" " + state, not_base64},
        {"", refused},
        {"T1ZWMwAAAAAAAAAA", refused},  // a VST3 container is foreign to a CLAP plugin
        {state.substr(0, state.size() - 4), refused},
    };
    for (const auto& [value, message] : cases) {
        json request = {{"op", "load-state"}, {"instance", gain}};
        // A null case leaves the member out, testing a request with no "state" at all.
        if (!value.is_null()) request["state"] = value;
        EXPECT_EQ(ask(helper, request)["error"], message) << value.dump();
    }
    // An "open" with any of them opens, with the plugin's own initial state.
    for (const char* text : {"Zm9", "", "T1ZWMwAAAAAAAAAA"}) {
        EXPECT_EQ(currents(helper, open_fixture(helper, "gain", {{"state", text}}))["0"], 1.0) << text;
    }

    // After all the refusals the instance still saves the same state and still plays at gain 0.5:
    // input 1.0 gives 0.5.
    EXPECT_EQ(saved_state(helper, gain), state);
    BlockRunner blocks(channel);
    std::ranges::fill(channel.input_plane(0), 1.0f);
    ASSERT_TRUE(blocks.run(64));
    EXPECT_EQ(channel.output_plane(0)[0], 0.5f);

    const auto plain = open_fixture(helper, "passthrough");
    // The passthrough fixture neither saves nor loads state, and each request says so in its own
    // words.
    EXPECT_EQ(ask(helper, {{"op", "save-state"}, {"instance", plain}})["error"], "the plugin does not save its state");
    EXPECT_EQ(ask(helper, {{"op", "load-state"}, {"instance", plain}, {"state", ""}})["error"],
              "the plugin does not load state");
    const auto refusing = open_fixture(helper, "state-refuses");
    // The plugin's own failure text follows the colon.
    EXPECT_EQ(ask(helper, {{"op", "save-state"}, {"instance", refusing}})["error"],
              "the plugin would not save its state: Failed to save plugin state");

    // Counts far beyond any real plugin are refused at opening, and the helper goes on.
    const json wide = ask(helper, {{"op", "open"}, {"format", "clap"}, {"path", kFixtures},
                                   {"pluginId", "org.orvella.fixture.too-many-params"}});
    EXPECT_EQ(wide["error"], "the plugin reports 4294967295 parameters; at most 65536 are hosted");
    EXPECT_EQ(ask(helper, {{"op", "ping"}})["ok"], true);
}

// Every parameter moved to another value in its range (a stepped one by whole steps).
std::map<std::string, double> moved_values(HelperProcess& helper, std::uint64_t instance) {
    // Skips parameters without numeric bounds or with an empty range. The target lies 30% into the
    // range, rounded for stepped ones, and falls back to max if it equals the current value: min
    // 0, max 10, stepped gives 3, or 10 when the current is already 3.
    std::map<std::string, double> moved;
    const json reply = ask(helper, {{"op", "params"}, {"instance", instance}});
    for (const auto& p : reply["params"]) {
        if (!p["min"].is_number() || !p["max"].is_number()) continue;
        const double min = p["min"], max = p["max"];
        if (!(max > min)) continue;
        double to = min + (max - min) * 0.3;
        if (p["stepped"] == true) to = std::round(to);
        // A null current cannot equal the target, so the target stands.
        if (p["current"].is_number() && to == double(p["current"])) to = max;
        moved[p["id"]] = to;
    }
    return moved;
}

// The meters among the zam-plugins' parameters: read-only, they report what the plugin measured
// and are not the host's to set.
const std::map<std::string, std::vector<std::string>> kZamMeters = {
    {"ZaMaximX2", {"3", "4"}},
    {"ZamDelay", {"8"}},
    {"ZaMultiComp", {"27", "28", "29", "30", "31", "32", "33"}},
    {"ZaMultiCompX2", {"28", "29", "30", "31", "32", "33", "34", "35"}},
    {"ZamComp", {"8", "9"}},
    {"ZamCompX2", {"9", "10"}},
    {"ZamDynamicEQ", {"15"}},
    {"ZamGate", {"7", "8"}},
    {"ZamGateX2", {"7", "8"}},
    {"ZamGrains", {"6", "7", "8"}},
};

bool is_meter(const std::string& plugin, const std::string& key) {
    // Plugins absent from the table have no meters.
    auto it = kZamMeters.find(plugin);
    return it != kZamMeters.end() && std::ranges::find(it->second, key) != it->second.end();
}

// The CLAP builds of the Debian zam-plugins offer parameters but no "clap.state".
TEST(ParamRequests, EveryZamPluginTakesEveryParameterAndSaysItKeepsNoState) {
    std::vector<std::string> files;
    // Only bundles whose file stem starts with "Za" are taken, and the stem also forms the plugin
    // id, e.g. "ZamDelay" gives "com.zamaudio.ZamDelay".
    if (std::filesystem::is_directory("/usr/lib/clap")) {
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/clap")) {
            if (entry.path().extension() == ".clap" && entry.path().stem().string().starts_with("Za")) {
                files.push_back(entry.path());
            }
        }
    }
    if (files.empty()) GTEST_SKIP() << "zam-plugins is not installed; real CLAP plugins were not run";
    // One helper opens every plugin in turn, closing each before the next.
    HelperProcess helper(headless());
    for (const auto& path : files) {
        const std::string name = std::filesystem::path(path).stem().string();
        const std::string id = "com.zamaudio." + name;
        SCOPED_TRACE(id);
        const auto instance = open_plugin(helper, path, id);
        const auto moved = moved_values(helper, instance);  // empty for ZamAutoSat, which has none
        for (const auto& [key, value] : moved) {
            // Ids come back as decimal strings and are sent as numbers again.
            const json reply = set_param(helper, instance, std::stoull(key), value);
            if (is_meter(name, key)) {
                EXPECT_EQ(reply["error"], "the plugin did not take the value") << key;
            } else {
                ASSERT_EQ(reply["ok"], true) << key;
            }
        }
        const auto now = currents(helper, instance);
        // The plugins keep single-precision values.
        for (const auto& [key, value] : moved) {
            if (!is_meter(name, key)) {
                // Compared with the value rounded to float, since these plugins keep single
                // precision: 0.3 reads back as 0.30000001192092896.
                EXPECT_EQ(double(now.at(key)), double(float(value))) << key;
            }
        }
        EXPECT_EQ(ask(helper, {{"op", "save-state"}, {"instance", instance}})["error"],
                  "the plugin does not save its state");
        EXPECT_EQ(ask(helper, {{"op", "load-state"}, {"instance", instance}, {"state", ""}})["error"],
                  "the plugin does not load state");
        // Closing keeps instances from piling up in the shared helper.
        ask(helper, {{"op", "close"}, {"instance", instance}});
    }
}

// The first audio class of a VST3 bundle, as the helper is asked to open it.
std::string vst3_class_id(const std::string& path) {
    // A bundle that fails to load throws with the loader's message, and at(0) throws if the bundle
    // lists no classes.
    auto module = Vst3Module::load(path);
    if (!module) throw std::runtime_error(module.error());
    return module.value()->classes().at(0).cid;
}

TEST(StateRequests, Vst3StateRoundTripsAcrossHelpersAndForeignContainersAreRefused) {
    const std::string gain_id = vst3_class_id(kVst3Fixtures);  // the gain class comes first
    HelperProcess helper(headless());
    HostChannel channel({.max_frames = 64});
    const auto gain = open_plugin(helper, kVst3Fixtures, gain_id, {{"channel", channel.name()}});
    channel.unlink();
    BlockRunner blocks(channel);
    auto output_of_ones = [&] {
        for (std::size_t c = 0; c < 2; ++c) std::ranges::fill(channel.input_plane(c), 1.0f);
        EXPECT_TRUE(blocks.run(64));
        // Returns the first sample of the first output plane, so the result is the gain factor
        // applied to 1.0.
        return channel.output_plane(0)[0];
    };
    EXPECT_EQ(output_of_ones(), 1.0f);  // the fixture multiplies by twice its normalized gain
    // A normalized 0.125 gives a factor of twice that, 0.25.
    ASSERT_EQ(set_param(helper, gain, 0, 0.125)["ok"], true);
    EXPECT_EQ(currents(helper, gain)["0"], 0.125);
    EXPECT_EQ(output_of_ones(), 0.25f);
    // Id 7 is not declared by the fixture.
    EXPECT_EQ(set_param(helper, gain, 7, 0.5)["error"], "the plugin did not take the value");

    const std::string state = saved_state(helper, gain);
    EXPECT_EQ(state.substr(0, 6), "T1ZWMw");  // "OVV3"
    // Moves the gain away so the load has something to undo.
    set_param(helper, gain, 0, 0.5);
    ASSERT_EQ(ask(helper, {{"op", "load-state"}, {"instance", gain}, {"state", state}})["ok"], true);
    EXPECT_EQ(currents(helper, gain)["0"], 0.125);
    EXPECT_EQ(output_of_ones(), 0.25f);

    const std::string foreign = "the saved state is not a Orvella VST3 state";
    // Empty text, foreign bytes, a truncated state and a container with no content all get the
    // foreign-container message; a well-formed container whose component data the plugin rejects
    // gets the plugin's refusal; text with missing padding fails base64 decoding.
    const std::pair<std::string, std::string> refusals[] = {
        {"", foreign},
        {"Zm9vYmFy", foreign},                                  // "foobar"
        {state.substr(0, state.size() - 8), foreign},           // cut short
        {"T1ZWMw==", foreign},                                   // the magic alone
        {"T1ZWMwMAAAABAgMAAAAA", "the plugin refused its saved state"},  // 3 component bytes
        {"T1ZWMw", "its saved state is not valid base64"},
    };
    for (const auto& [text, message] : refusals) {
        EXPECT_EQ(ask(helper, {{"op", "load-state"}, {"instance", gain}, {"state", text}})["error"], message) << text;
    }
    // None of the refusals changed the gain, its audio or the state saved next.
    EXPECT_EQ(currents(helper, gain)["0"], 0.125);
    EXPECT_EQ(output_of_ones(), 0.25f);
    EXPECT_EQ(saved_state(helper, gain), state);

    HelperProcess other(headless());
    EXPECT_EQ(currents(other, open_plugin(other, kVst3Fixtures, gain_id, {{"state", state}}))["0"], 0.125);
    // A foreign state at opening falls back to the fixture's default normalized gain of 0.5.
    EXPECT_EQ(currents(other, open_plugin(other, kVst3Fixtures, gain_id, {{"state", "Zm9vYmFy"}}))["0"], 0.5);
}

TEST(StateRequests, EveryZamVst3PluginRoundTripsAndOpensWithItsStateInAnotherHelper) {
    std::vector<std::string> bundles;
    if (std::filesystem::is_directory("/usr/lib/vst3")) {
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/vst3")) {
            if (entry.path().extension() == ".vst3" && entry.path().stem().string().starts_with("Za")) {
                bundles.push_back(entry.path());
            }
        }
    }
    if (bundles.empty()) GTEST_SKIP() << "zam-plugins is not installed; real VST3 state was not run";
    // The first helper saves and reloads; the second opens each plugin with that state to show it
    // carries across processes.
    HelperProcess first(headless());
    HelperProcess second(headless());
    for (const auto& path : bundles) {
        const std::string id = vst3_class_id(path);
        SCOPED_TRACE(path);
        const auto instance = open_plugin(first, path, id);
        // The state is saved before anything moves, so it holds each plugin's initial values.
        const std::string state = saved_state(first, instance);
        const auto saved = currents(first, instance);

        const auto moved = moved_values(first, instance);  // empty for ZamAutoSat, which has none
        for (const auto& [key, value] : moved) {
            ASSERT_EQ(set_param(first, instance, std::stoull(key), value)["ok"], true) << key;
        }
        // Only plugins with movable parameters must differ after the moves.
        if (!moved.empty()) {
            EXPECT_NE(currents(first, instance), saved);
        }
        const json loaded = ask(first, {{"op", "load-state"}, {"instance", instance}, {"state", state}});
        if (path.ends_with("ZamAutoSat.vst3")) {
            // It has neither parameters nor state: it saves one zero byte and refuses it back.
            EXPECT_EQ(state, "T1ZWMwEAAAAAAAAAAA==");
            EXPECT_EQ(loaded["error"], "the plugin refused its saved state");
            continue;
        }
        ASSERT_EQ(loaded["ok"], true) << loaded.dump();
        EXPECT_EQ(currents(first, instance), saved);
        EXPECT_EQ(saved_state(first, instance), state);

        const auto reopened = open_plugin(second, path, id, {{"state", state}});
        EXPECT_EQ(currents(second, reopened), saved);
        // Both instances are closed so the next bundle starts in helpers without them.
        ask(first, {{"op", "close"}, {"instance", instance}});
        ask(second, {{"op", "close"}, {"instance", reopened}});
    }
}


// A value set while no audio runs is in the state saved right after it: DPF-built plugins such as
// ZamComp apply what they save only from a process call that has samples.
TEST(StateRequests, Vst3ValueSetWithoutAudioIsInTheStateSavedRightAfter) {
    const std::string path = "/usr/lib/vst3/ZamComp.vst3";
    // A VST3 bundle is a directory, hence is_directory rather than exists.
    if (!std::filesystem::is_directory(path)) GTEST_SKIP() << "zam-plugins is not installed; ZamComp was not run";
    const std::string id = vst3_class_id(path);
    HelperProcess helper(headless());
    const auto instance = open_plugin(helper, path, id);
    std::string attack;
    const json listed = ask(helper, {{"op", "params"}, {"instance", instance}});
    // The Attack parameter is found by name; its id is whatever the plugin lists.
    for (const auto& p : listed["params"]) {
        if (p["name"] == "Attack") attack = p["id"];
    }
    ASSERT_FALSE(attack.empty());
    // Reads Attack's current value from any helper and instance, so the same check serves both
    // processes.
    const auto attack_of = [&](HelperProcess& h, std::uint64_t i) { return double(currents(h, i).at(attack)); };

    // No audio block runs anywhere in this test, so the state saved next must reflect this
    // set-param alone.
    ASSERT_EQ(set_param(helper, instance, std::stoull(attack), 0.25)["ok"], true);
    const std::string state = saved_state(helper, instance);
    ASSERT_EQ(set_param(helper, instance, std::stoull(attack), 0.75)["ok"], true);
    ASSERT_EQ(ask(helper, {{"op", "load-state"}, {"instance", instance}, {"state", state}})["ok"], true);
    // Near rather than equal, as the plugin keeps single precision.
    EXPECT_NEAR(attack_of(helper, instance), 0.25, 1e-6);
    EXPECT_EQ(saved_state(helper, instance), state);

    HelperProcess other(headless());
    // A second process opening with the saved state starts with Attack at 0.25 as well.
    EXPECT_NEAR(attack_of(other, open_plugin(other, path, id, {{"state", state}})), 0.25, 1e-6);
}

}  // namespace
}  // namespace orvella
