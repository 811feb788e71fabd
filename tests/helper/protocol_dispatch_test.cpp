// The dispatcher: common request members, the lookup order of operations and their replies.
#include "helper/helper.h"
#include "helper/json_line.h"
#include "helper/request_members.h"

#include "platform/app/application.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace orvella::helper {
namespace {

using nlohmann::json;

// Each case is a request text and the header expected from it. The id is kept as whatever JSON
// value it is, and an absent id reads as null. The op is kept only when it is a string. The
// instance is kept only when it is a non-negative integer that fits in 64 bits, so
// 18446744073709551615 is kept and one more reads as 0. Integral floats such as 1.0 and 1e0,
// strings, booleans and negatives all read as 0, and a request that is not an object gives the
// defaults.
TEST(RequestHeader, ReadsMembersAndTreatsWrongTypesAsAbsent) {
    struct Case {
        const char* request;
        const char* id;
        const char* op;
        std::uint64_t instance;
    };
    const Case cases[] = {
        {R"({"id":7,"op":"ping","instance":3})", "7", "ping", 3},
        {R"({"id":{"b":[1]},"op":5})", R"({"b":[1]})", "", 0},
        {R"({"op":"params"})", "null", "params", 0},
        {R"({"instance":18446744073709551615})", "null", "", 18446744073709551615u},
        {R"({"instance":18446744073709551616})", "null", "", 0},
        {R"({"instance":1.0})", "null", "", 0},
        {R"({"instance":1e0})", "null", "", 0},
        {R"({"instance":-1})", "null", "", 0},
        {R"({"instance":"1"})", "null", "", 0},
        {R"({"instance":true})", "null", "", 0},
        {R"([{"id":1,"op":"ping","instance":1}])", "null", "", 0},
        {R"("ping")", "null", "", 0},
        {"null", "null", "", 0},
    };
    for (const auto& c : cases) {
        // The id is compared as its rendered text, so "null" stands for an absent or null id and
        // an object id is compared member by member.
        const RequestHeader header = read_request_header(json::parse(c.request));
        EXPECT_EQ(to_json_text(header.id), c.id) << c.request;
        EXPECT_EQ(header.op, c.op) << c.request;
        EXPECT_EQ(header.instance, c.instance) << c.request;
    }
}

// number_member answers any JSON number as a double, whether unsigned, negative or a float.
// Booleans, null and strings are not numbers, and a request that is not an object answers none
// even for a key that looks like an index.
TEST(RequestMembers, TypedLookupsAnswerNoneForOtherTypes) {
    const json request = json::parse(R"({"s":"text","i":3,"u":-2,"f":0.5,"b":true,"n":null})");
    EXPECT_EQ(string_member(request, "s"), "text");
    EXPECT_FALSE(string_member(request, "i"));
    EXPECT_FALSE(string_member(request, "missing"));
    EXPECT_EQ(number_member(request, "i"), 3.0);
    EXPECT_EQ(number_member(request, "u"), -2.0);
    EXPECT_EQ(number_member(request, "f"), 0.5);
    EXPECT_FALSE(number_member(request, "b"));
    EXPECT_FALSE(number_member(request, "n"));
    EXPECT_FALSE(number_member(request, "s"));
    EXPECT_FALSE(number_member(json::array({1}), "0"));
}

// Each test gets a fresh Helper with no instances, and an application connected with std::nullopt.
// answer() renders the reply as text, so the tests also pin member order and number formatting.
class Dispatch : public ::testing::Test {
protected:
    std::string answer(const char* request) { return to_json_text(helper.handle(*app, json::parse(request))); }

    std::shared_ptr<platform::Application> app = platform::Application::connect(std::nullopt);
    Helper helper;
};

TEST_F(Dispatch, PingAnswersTheProcessIdAndEchoesTheId) {
    // The reply members come out sorted as error, ok, pid, re. A missing id echoes as null, and an
    // object id is echoed with its own members sorted ("a" before "z") and its nested values
    // unchanged.
    EXPECT_EQ(answer(R"({"op":"ping","id":7})"), R"({"ok":true,"pid":)" + std::to_string(getpid()) + R"(,"re":7})");
    EXPECT_EQ(answer(R"({"op":"ping"})"), R"({"ok":true,"pid":)" + std::to_string(getpid()) + R"(,"re":null})");
    EXPECT_EQ(answer(R"({"op":"ping","id":{"z":"a","a":[1.5,"x",null]}})"),
              R"({"ok":true,"pid":)" + std::to_string(getpid()) + R"(,"re":{"a":[1.5,"x",null],"z":"a"}})");
}

// The instance check comes before the operation lookup. An unknown op on a missing instance
// therefore reports the instance, not the op. An absent instance reads as 0, ops are matched
// case-sensitively ("PING" is not ping), and a request that is not an object gets the same error.
TEST_F(Dispatch, OperationsOnInstancesNeedAnExistingInstance) {
    EXPECT_EQ(answer(R"({"op":"params","id":1})"), R"({"error":"no instance 0 in this helper","ok":false,"re":1})");
    EXPECT_EQ(answer(R"({"op":"set-param","instance":7})"), R"({"error":"no instance 7 in this helper","ok":false,"re":null})");
    EXPECT_EQ(answer(R"({"op":"nonsense","instance":1})"), R"({"error":"no instance 1 in this helper","ok":false,"re":null})");
    EXPECT_EQ(answer(R"({"id":"x"})"), R"({"error":"no instance 0 in this helper","ok":false,"re":"x"})");
    EXPECT_EQ(answer(R"([1,2])"), R"({"error":"no instance 0 in this helper","ok":false,"re":null})");
    EXPECT_EQ(answer(R"({"op":"PING"})"), R"({"error":"no instance 0 in this helper","ok":false,"re":null})");
}

// Once the instance exists, the operation lookup decides. A missing op leaves an empty name after
// "unknown request ", and ops still match only in their exact case.
TEST_F(Dispatch, UnknownOperationOnAnExistingInstance) {
    helper.instances[1] = Instance{"plugin"};
    EXPECT_EQ(answer(R"({"op":"nonsense","instance":1,"id":2})"), R"({"error":"unknown request nonsense","ok":false,"re":2})");
    EXPECT_EQ(answer(R"({"instance":1})"), R"({"error":"unknown request ","ok":false,"re":null})");
    EXPECT_EQ(answer(R"({"op":"Params","instance":1})"), R"({"error":"unknown request Params","ok":false,"re":null})");
}

// open is looked up before any instance check. It checks format, then path, then pluginId, and
// names the first one that is missing. A member of the wrong type, such as format 5 or pluginId
// null, counts as missing.
TEST_F(Dispatch, OpenChecksItsMembersInOrder) {
    EXPECT_EQ(answer(R"({"op":"open","id":3,"path":"/p","pluginId":"x"})"),
              R"({"error":"open needs a format","ok":false,"re":3})");
    EXPECT_EQ(answer(R"({"op":"open","format":5,"path":"/p","pluginId":"x"})"),
              R"({"error":"open needs a format","ok":false,"re":null})");
    EXPECT_EQ(answer(R"({"op":"open","format":"clap","pluginId":"x"})"),
              R"({"error":"open needs a path","ok":false,"re":null})");
    EXPECT_EQ(answer(R"({"op":"open","format":"clap","path":"/p","pluginId":null})"),
              R"({"error":"open needs a pluginId","ok":false,"re":null})");
    // An open request without "instance" still does not get the "no instance" error.
    EXPECT_EQ(helper.next_id, 1u);
    EXPECT_TRUE(helper.instances.empty());
}

// close answers ok whether or not the instance exists, and also when the request has no instance
// member at all.
TEST_F(Dispatch, CloseRemovesTheInstanceAndIsASuccessEitherWay) {
    helper.instances[4] = Instance{"plugin"};
    EXPECT_EQ(answer(R"({"op":"close","instance":4,"id":1})"), R"({"ok":true,"re":1})");
    EXPECT_TRUE(helper.instances.empty());
    EXPECT_EQ(answer(R"({"op":"close","instance":4,"id":2})"), R"({"ok":true,"re":2})");
    EXPECT_EQ(answer(R"({"op":"close"})"), R"({"ok":true,"re":null})");
}

}  // namespace
}  // namespace orvella::helper
