#include <gtest/gtest.h>

#include "server/realtime/room.h"

namespace eb::realtime {
namespace {

using mp::Value;

TEST(RoomMatch, ExpectedLobbyPropertiesDecide) {
    proto::RoomOptions o{2, true, true, {{"tbl", Value(2)}, {"isAvailable", Value(true)}, {"hidden", Value(1)}},
                         {"tbl", "isAvailable"}};
    struct Case {
        const char* name;
        mp::Properties expected;
        bool match;
    } cases[] = {
        {"same tier", {{"tbl", Value(2)}, {"isAvailable", Value(true)}}, true},
        {"no filter", {}, true},
        {"64-bit number of the same value", {{"tbl", Value::int64(2)}}, true},
        {"other tier", {{"tbl", Value(3)}, {"isAvailable", Value(true)}}, false},
        {"unavailable wanted", {{"isAvailable", Value(false)}}, false},
        {"other type", {{"tbl", Value("2")}}, false},
        {"property not in the lobby", {{"hidden", Value(1)}}, false},
        {"missing property", {{"color", Value(1)}}, false},
    };
    Room room("r", 1, o);
    for (auto& c : cases) EXPECT_EQ(room.matches(c.expected), c.match) << c.name;
}

TEST(RoomMatch, InvisibleClosedAndFullRoomsNeverMatch) {
    proto::RoomOptions o{1, true, true, {{"tbl", Value(1)}}, {"tbl"}};
    mp::Properties want{{"tbl", Value(1)}};
    Room visible("a", 1, o);
    EXPECT_TRUE(visible.matches(want));
    visible.isVisible = false;
    EXPECT_FALSE(visible.matches(want));
    visible.isVisible = true;
    visible.isOpen = false;
    EXPECT_FALSE(visible.matches(want));
    visible.isOpen = true;
    visible.members.push_back({{1, "u", "u"}, nullptr});
    EXPECT_TRUE(visible.full());
    EXPECT_FALSE(visible.matches(want));
}

}  // namespace
}  // namespace eb::realtime
