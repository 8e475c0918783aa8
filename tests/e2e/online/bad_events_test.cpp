// A peer that is not a copy of the game: it owns the room, racks, and sends a
// table of bad events (wrong type, truncated snapshot, NaN, unknown code),
// while a third client in the room sends events of its own. The game's copy
// drops them all, its table stays as it was, and the match goes on: it takes
// the turn, shoots, and is judged when the peer reports its replay's rest.
#include <gtest/gtest.h>

#include <limits>

#include "game/link/event_codes.h"
#include "game/link/room_link.h"
#include "game/match/cue/cue_controller.h"
#include "game/match/state/game_manager.h"
#include "game/match/table/spawn_balls_script.h"
#include "game/match/table/table_layout.h"
#include "tests/clients/multiplayer/mp_test_util.h"
#include "tests/e2e/online/in_process_game.h"

namespace eb::test {
namespace {

using game::GameManager;
namespace ev = game::ev;
using mp::Value;

std::vector<Vec3> rack() {
    std::vector<Vec3> out;
    for (std::size_t k = 0; k < 15; ++k)
        out.push_back(game::SpawnBallsScript::spotPosition(game::table::kFootSpot, game::table::kBallColliderRadius,
                                                           game::table::kBallScale, game::SpawnBallsScript::kSpotRows[k],
                                                           game::SpawnBallsScript::kSpotColumns[k]));
    return out;
}

// Events of the game's copy that the peer received (not its own copies, not the third's).
int gameActor = 0;
int countCode(const Recorder& r, std::uint8_t code) {
    int n = 0;
    for (auto& e : r.events) n += e.code == code && e.sender == gameActor;
    return n;
}

TEST(BadEvents, LeaveTheMatchPlayable) {
    ServerProcess server;
    TestPlayer owner(server, "peer-owner");
    ASSERT_TRUE(owner.connect());
    mp::RoomOptions options;
    options.maxPlayers = 3;   // room for a third party
    options.isVisible = false;
    owner.client.createRoom("bad", options);
    ASSERT_TRUE(pumpUntil({&owner}, [&] { return owner.rec.has("joined"); }));

    InProcessGame game(server.baseUrl(), "bad", "", 4);
    auto pumpOwner = [&] { owner.client.service(); };
    ASSERT_TRUE(game.stepUntil([&] { return game.multiplayer().inRoom(); }, 30));
    gameActor = game.multiplayer().localPlayer()->actorNumber;
    // The game joins, reads nobody's record (the peer has none) and says it is ready.
    ASSERT_TRUE(game.stepUntil([&] { pumpOwner(); return countCode(owner.rec, ev::Ready) > 0; }, 30));
    owner.client.raiseEvent(ev::Ready, Value("0-0"), mp::ReceiverGroup::All);
    owner.client.raiseEvent(ev::Rack, Value::vectors(rack()), mp::ReceiverGroup::All);
    ASSERT_TRUE(game.stepUntil([&] { pumpOwner(); return game.atTable(); }, 30));
    GameManager& gm = GameManager::Instance();
    game::CueController* cue = gm.cueController;
    ASSERT_FALSE(cue->isServer) << "the peer owns the room and breaks";
    game.stepSeconds(1);

    TestPlayer third(server, "peer-third");
    ASSERT_TRUE(third.connect());
    third.client.joinRoom("bad");
    ASSERT_TRUE(pumpUntil({&third}, [&] { return third.rec.has("joined"); }));

    std::vector<Vec3> before;
    for (GameObject* b : gm.balls) before.push_back(b->transform().position());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Vec3> nanSnapshot(48, Vec3{1, 1, 0});
    nanSnapshot[30].z = nan;
    struct Bad {
        TestPlayer* from;
        std::uint8_t code;
        Value value;
    };
    const std::vector<Bad> bad{
        {&owner, ev::Snapshot, Value(std::int32_t(5))},                       // wrong type
        {&owner, ev::Snapshot, Value::vectors(std::vector<Vec3>(30))},        // truncated snapshot
        {&owner, ev::FinalSnapshot, Value::vectors(nanSnapshot)},             // NaN
        {&owner, ev::CueBallMoved, Value(Vec3{nan, 1, 0})},                   // NaN
        {&owner, 77, Value(std::int32_t(1))},                                 // unknown code
        {&owner, ev::PocketCalled, Value(std::int32_t(40))},                  // index out of range
        {&third, ev::PassTurn, Value(Vec3{0, 0, 0})},                         // not the opponent
        {&third, ev::CueBallMoved, Value(Vec3{1, 1, -0.24f})},
        {&third, ev::ShooterLost, Value()},
    };
    for (const Bad& b : bad) b.from->client.raiseEvent(b.code, b.value, mp::ReceiverGroup::All);
    game::RoomLink* link = game.session().link();
    ASSERT_TRUE(game.stepUntil([&] { pumpOwner(); third.client.service(); return link->stats().dropped >= long(bad.size()); }, 20))
        << link->stats().dropped;
    game.stepSeconds(1);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_LT(Vec3::distance(before[i], gm.balls[i]->transform().position()), 1e-4f) << "ball " << i;
    EXPECT_FALSE(cue->isServer);
    EXPECT_FALSE(gm.iWon);
    EXPECT_TRUE(cue->multiplayerDataArray.empty());

    // Playable: the peer passes the turn, the game shoots and is judged on the peer's report.
    owner.client.raiseEvent(ev::PassTurn, Value(cue->cue->transform().position()), mp::ReceiverGroup::Others);
    ASSERT_TRUE(game.stepUntil([&] { pumpOwner(); return cue->isServer && cue->targetLine->activeSelf(); }, 10))
        << cue->isServer << " " << cue->targetLine->activeSelf() << " " << gm.stopTimer << " " << link->stats().delivered;
    cue->aimAlong({1, 0, 0});
    cue->canRun = true;   // as the release of the power bar leaves it
    cue->armShot(30);
    ASSERT_TRUE(game.stepUntil([&] { pumpOwner(); return countCode(owner.rec, ev::ShotStruck) == 1; }, 10));
    third.client.raiseEvent(ev::WatcherStopped, Value(), mp::ReceiverGroup::All);   // not the opponent's report
    ASSERT_TRUE(game.stepUntil([&] { pumpOwner(); third.client.service(); return countCode(owner.rec, ev::Snapshot) >= 25; }, 20));
    EXPECT_FALSE(gm.ballsStriked) << "judged only on the opponent's report";
    owner.client.raiseEvent(ev::WatcherStopped, Value(), mp::ReceiverGroup::All);
    ASSERT_TRUE(game.stepUntil(
        [&] {
            pumpOwner();
            return countCode(owner.rec, ev::PassTurn) + countCode(owner.rec, ev::KeepTurn) == 1;
        },
        60));
    std::string codes;
    for (auto& e : owner.rec.events) codes += std::to_string(e.code) + " ";
    EXPECT_TRUE(gm.ballsStriked) << codes;
    EXPECT_EQ(countCode(owner.rec, ev::ShotJudged), 1);
    EXPECT_EQ(countCode(owner.rec, ev::FinalSnapshot), 1);
}

}  // namespace
}  // namespace eb::test
