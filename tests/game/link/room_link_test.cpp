// The room link: events leave through the room reliably to the table's
// receiver set; incoming events reach the handlers only from the opponent,
// with a payload that fits the code; own copies are dropped silently.
#include <gtest/gtest.h>

#include "game/link/event_codes.h"
#include "game/link/room_link.h"
#include "tests/game/link/fake_multiplayer.h"

namespace eb::game {
namespace {

using testing::FakeMultiplayer;

struct Received {
    std::uint8_t code;
    EventPayload payload;
};

class RoomLinkTest : public ::testing::Test {
protected:
    FakeMultiplayer mp;
    RoomLink link{mp};
    std::vector<Received> received;
    MatchLink::Subscription sub = MatchLink::subscribe([this](std::uint8_t c, const EventPayload& p) { received.push_back({c, p}); });
};

TEST_F(RoomLinkTest, SendsThroughTheRoomToTheTablesReceivers) {
    MatchLink::send(ev::PassTurn, Vec3{1, 2, 3}, Receivers::Others);
    // A caller asking for the wrong set is overridden by the table.
    MatchLink::send(ev::Snapshot, std::vector<Vec3>(48), Receivers::Others);
    MatchLink::send(77, std::int32_t(1));  // not a match event: not sent
    ASSERT_EQ(mp.raised.size(), 2u);
    EXPECT_EQ(mp.raised[0].code, ev::PassTurn);
    EXPECT_EQ(mp.raised[0].receivers, mp::ReceiverGroup::Others);
    EXPECT_EQ(mp.raised[0].payload.asVec3(), (Vec3{1, 2, 3}));
    EXPECT_EQ(mp.raised[1].receivers, mp::ReceiverGroup::All);
    EXPECT_EQ(mp.raised[1].payload.asVectors().size(), 48u);
    EXPECT_EQ(mp.flushes, 0);
    EXPECT_EQ(link.stats().sent, 2);
}

TEST_F(RoomLinkTest, PauseEventsAreFlushedAtOnceAndNothingLeavesOutsideARoom) {
    for (std::uint8_t code : {ev::VersusPaused, ev::VersusResumed, ev::TablePaused, ev::TableResumed})
        MatchLink::send(code, std::int32_t(1));
    EXPECT_EQ(mp.flushes, 4);
    mp.inRoom_ = false;
    MatchLink::send(ev::TablePaused, std::int32_t(1));
    EXPECT_EQ(mp.raised.size(), 4u);
    EXPECT_EQ(link.stats().notSent, 1);
}

TEST_F(RoomLinkTest, OnlyTheOpponentsFittingEventsAreDelivered) {
    struct Case {
        const char* what;
        std::uint8_t code;
        mp::Value value;
        int sender;
        Admission admission;
    };
    const Case cases[] = {
        {"the opponent's turn change", ev::PassTurn, mp::Value(Vec3{0, 1, 0}), 2, Admission::Deliver},
        {"own copy of a pause", ev::TablePaused, mp::Value(std::int32_t(1)), 1, Admission::OwnCopy},
        {"own copy of the stop report", ev::WatcherStopped, mp::Value(), 1, Admission::OwnCopy},
        {"a third actor", ev::PassTurn, mp::Value(Vec3{0, 1, 0}), 3, Admission::ForeignSender},
        {"the service itself", ev::FoulMessage, mp::Value("You poted cue ball"), 0, Admission::ForeignSender},
        {"an unknown code", 99, mp::Value(std::int32_t(1)), 2, Admission::UnknownCode},
        {"a truncated snapshot", ev::Snapshot, mp::Value::vectors(std::vector<Vec3>(12)), 2, Admission::BadPayload},
    };
    for (const Case& c : cases) {
        received.clear();
        const long dropped = link.stats().dropped;
        mp.arrive(c.code, c.value, c.sender);
        EXPECT_EQ(received.size(), c.admission == Admission::Deliver ? 1u : 0u) << c.what;
        EXPECT_EQ(link.stats().dropped - dropped, (c.admission == Admission::Deliver || c.admission == Admission::OwnCopy) ? 0 : 1)
            << c.what;
        EXPECT_EQ(admitEvent(c.code, c.value, c.sender, 1, 2).admission, c.admission) << c.what;
    }
}

TEST_F(RoomLinkTest, TheOpponentIsTheOnlyOtherPlayerUntilSet) {
    mp.others.push_back({3, "third", "third", false, false});
    mp.arrive(ev::ShotJudged, mp::Value(std::int32_t(1)), 2);
    EXPECT_TRUE(received.empty()) << "two other players: nobody is the opponent yet";
    link.setOpponentActor(3);
    mp.arrive(ev::ShotJudged, mp::Value(std::int32_t(1)), 2);
    mp.arrive(ev::ShotJudged, mp::Value(std::int32_t(1)), 3);
    ASSERT_EQ(received.size(), 1u);
}

TEST(MatchLinkSubscription, HandlersLeaveByResetDestructionOrDuringADelivery) {
    std::vector<int> calls;
    MatchLink::Subscription second;
    MatchLink::Subscription first = MatchLink::subscribe([&](std::uint8_t, const EventPayload&) {
        calls.push_back(1);
        second.reset();  // unsubscribes the next handler during the delivery
    });
    second = MatchLink::subscribe([&](std::uint8_t, const EventPayload&) { calls.push_back(2); });
    const int before = MatchLink::handlerCount();
    MatchLink::deliver(ev::ShotJudged, std::int32_t(1));
    EXPECT_EQ(calls, std::vector<int>{1});
    {
        MatchLink::Subscription scoped = MatchLink::subscribe([&](std::uint8_t, const EventPayload&) { calls.push_back(3); });
        EXPECT_EQ(MatchLink::handlerCount(), before);
    }
    first.reset();
    EXPECT_EQ(MatchLink::handlerCount(), before - 2);
}

}  // namespace
}  // namespace eb::game
