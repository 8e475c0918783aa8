// The adjudication of a finished shot, offline: the facts of the shot are fed
// to the ball behaviours as contacts and pots, then the offline turn change
// judges it. Each row is one kind of shot against the flags, the message and
// the next shooter it must give.
#include <optional>
#include <utility>
#include <vector>

#include "game/match/state/static_strings.h"
#include "game/presentation/you_win_message_change_sprite.h"
#include "tests/game/match/turns/turns_fixture.h"

namespace eb::game::testing {
namespace {

struct Before {
    bool broken = true;        // the break has been judged
    bool groups = true;
    bool p1Solids = true;
    int shooter = 1;
    int solids = 0, stripes = 0;
    int tier = 0;
    int called = 0;
};

struct Shot {
    std::optional<int> first;                 // the first ball the cue ball touches
    std::vector<int> cushions;                // balls that reach a cushion afterwards
    std::vector<std::pair<int, int>> pots;    // ball, pocket (0 the cue ball)
};

struct Expect {
    const char* message;                      // nullptr: no foul message
    int next;
    int winner = 0;
    std::optional<bool> p1Solids = std::nullopt;   // the groups after the shot; nullopt: open
};

struct Row {
    const char* what;
    Before before;
    Shot shot;
    Expect expect;
};

const std::string& S(const std::string& s) { return s; }

class Adjudication : public MatchScene {
protected:
    void play(const Row& row) {
        start({true, true, row.before.tier});
        GameManager& g = gm();
        g.ballsStriked = row.before.broken;
        g.playersHaveTypes = row.before.groups;
        g.offlinePlayer1OwnSolid = row.before.p1Solids;
        g.offlinePlayerTurn = row.before.shooter;
        g.ownSolids = row.before.shooter == 1 ? row.before.p1Solids : !row.before.p1Solids;
        g.solidPoted = row.before.solids;
        g.stripedPoted = row.before.stripes;
        g.calledPocketID = row.before.called;
        // As the strike leaves it: the break's ball in hand is used up.
        g.hasCueInHand = false;
        cue->ballHand->setActive(false);
        if (row.shot.first) firstContact(*row.shot.first);
        for (int n : row.shot.cushions) {
            if (n == 0) touch(0, cushion());
            else toCushion(n);
        }
        for (auto [n, p] : row.shot.pots) pot(n, p);
        cue->setTurnOffline(true);
    }
};

TEST_F(Adjudication, ShotOutcomes) {
    const Before breakShot{false, false};
    const Before open{true, false};
    const Before solids1{};                                  // player 1 solids, on turn
    const Before stripes2{true, true, true, 2};              // player 2 has the stripes
    const Before cleared1{true, true, true, 1, 7, 2};
    const Before called{true, true, true, 1, 7, 2, 2, 6};    // tier 2, pocket 6 called
    const Row rows[] = {
        {"legal break, nothing potted", breakShot, {1, {2, 3, 4, 5}, {}}, {nullptr, 2}},
        {"illegal break: three balls to a cushion", breakShot, {1, {2, 3, 4}, {}}, {S(StaticStrings::invalidStrike).c_str(), 2}},
        {"break pots a solid, two balls to a cushion", breakShot, {1, {2, 3}, {{3, 1}}}, {nullptr, 1, 0, true}},
        {"scratch on the break", breakShot, {1, {2, 3, 4, 5, 6}, {{0, 4}}}, {S(StaticStrings::potedCueBall).c_str(), 2}},
        {"scratch on an illegal break", breakShot, {1, {2}, {{0, 4}}}, {S(StaticStrings::invalidStrike).c_str(), 2}},
        {"the eight on the break", breakShot, {1, {2, 3, 4, 5}, {{8, 3}}}, {nullptr, 1, 2}},
        {"open table, one solid", open, {3, {3}, {{3, 1}}}, {nullptr, 1, 0, true}},
        {"open table, player 2 pots a stripe", {true, false, true, 2}, {11, {}, {{11, 2}}}, {nullptr, 2, 0, true}},
        {"open table, a solid and a stripe", open, {3, {}, {{3, 1}, {12, 2}}}, {nullptr, 1}},
        {"open table, a solid and the cue ball", open, {3, {}, {{3, 1}, {0, 2}}}, {S(StaticStrings::potedCueBall).c_str(), 2}},
        {"solids player hits a stripe first", solids1, {12, {12}, {}}, {S(StaticStrings::failedToHitSolid).c_str(), 2, 0, true}},
        {"stripes player hits the eight first", stripes2, {8, {8}, {}}, {S(StaticStrings::failedToHitStriped).c_str(), 1, 0, true}},
        {"group cleared, another ball first", cleared1, {12, {12}, {}}, {S(StaticStrings::failedToHit8Ball).c_str(), 2, 0, true}},
        {"no cushion after the contact", solids1, {2, {}, {}}, {S(StaticStrings::invalidShotNoBandContact).c_str(), 2, 0, true}},
        {"the cue ball touches nothing", solids1, {std::nullopt, {0}, {}}, {S(StaticStrings::faultCueBallDidntStrike).c_str(), 2, 0, true}},
        {"no valid pot, no foul", solids1, {2, {2}, {}}, {nullptr, 2, 0, true}},
        {"only a ball of the other group", solids1, {2, {}, {{10, 1}}}, {nullptr, 2, 0, true}},
        {"own ball potted: the shooter goes on", solids1, {2, {}, {{2, 1}}}, {nullptr, 1, 0, true}},
        {"a foul with a valid pot", solids1, {2, {}, {{2, 1}, {0, 5}}}, {S(StaticStrings::potedCueBall).c_str(), 2, 0, true}},
        {"the eight with the group cleared", cleared1, {8, {}, {{8, 6}}}, {nullptr, 1, 1, true}},
        {"the eight with the group not cleared", {true, true, true, 1, 5}, {2, {}, {{2, 1}, {8, 6}}}, {nullptr, 1, 2, true}},
        {"the eight with a scratch", cleared1, {8, {}, {{8, 6}, {0, 3}}}, {S(StaticStrings::potedCueBall).c_str(), 2, 2, true}},
        {"the eight into the called pocket", called, {8, {}, {{8, 6}}}, {nullptr, 1, 1, true}},
        {"the eight into another pocket than called", called, {8, {}, {{8, 1}}}, {nullptr, 1, 2, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        play(row);
        ASSERT_TRUE(verdict.has_value());
        const GameManager& g = gm();
        EXPECT_EQ(verdict->message, row.expect.message ? row.expect.message : "");
        EXPECT_EQ(verdict->foul, row.expect.message != nullptr);
        EXPECT_EQ(verdict->winner, row.expect.winner);
        EXPECT_EQ(verdict->matchOver, row.expect.winner != 0);
        if (row.expect.winner) {
            EXPECT_TRUE(g.iWon || g.iLost);
            EXPECT_EQ(g.iWon, row.expect.winner == row.before.shooter) << "iWon marks a win of the player on turn";
            EXPECT_TRUE(shown("YouWonMessage"));
            EXPECT_FALSE(cue->targetLine->activeSelf()) << "no controls once the match is over";
            continue;
        }
        EXPECT_EQ(g.offlinePlayerTurn, row.expect.next);
        EXPECT_EQ(verdict->next, row.expect.next);
        const bool passed = row.expect.next != row.before.shooter;
        EXPECT_EQ(verdict->turnPassed, passed);
        // Offline every change of turn gives ball in hand, with or without a message.
        EXPECT_EQ(g.hasCueInHand, passed);
        EXPECT_EQ(shown("BallHand"), passed);
        EXPECT_TRUE(g.ballsStriked) << "the next shot is no longer a break";
        EXPECT_EQ(g.playersHaveTypes, row.expect.p1Solids.has_value());
        if (row.expect.p1Solids) {
            EXPECT_EQ(g.offlinePlayer1OwnSolid, *row.expect.p1Solids);
        }
        // The player now on turn plays his own group.
        if (g.playersHaveTypes) {
            EXPECT_EQ(g.ownSolids, g.offlinePlayerTurn == 1 ? g.offlinePlayer1OwnSolid : !g.offlinePlayer1OwnSolid);
        }
        // The flags of the shot are clear for the next one.
        EXPECT_FALSE(g.wasFault);
        EXPECT_TRUE(g.faultMessage.empty());
        EXPECT_FALSE(g.firstBallTouched);
        EXPECT_EQ(g.ballTouchedBand, 0);
        EXPECT_FALSE(g.noTypesPotedSolid || g.noTypesPotedStriped);
        EXPECT_TRUE(events.empty()) << "offline nothing is sent";
    }
}

// The cue ball comes back where the rules put it: on the left of the table
// after an illegal break, from the centre after a pot.
TEST_F(Adjudication, TheCueBallIsRespotted) {
    struct Case { const char* what; Before before; Shot shot; float startX; };
    const Case cases[] = {
        {"illegal break", Before{false, false}, {1, {2}, {}}, table::kRespotBreakX},
        {"scratch on a legal break", Before{false, false}, {1, {2, 3, 4, 5}, {{0, 4}}}, table::kRespotCenterX},
        {"scratch later on", Before{}, {2, {2}, {{0, 1}}}, table::kRespotCenterX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Row row{c.what, c.before, c.shot, {nullptr, 2}};
        play(row);
        const Vec3 p = ball(0).transform().position();
        EXPECT_NEAR(p.y, table::kRespotY, 1e-4f);
        EXPECT_LE(p.x, c.startX + 1e-4f);
        EXPECT_GT(p.x, c.startX - 1.0f) << "the nearest free spot to the left";
        EXPECT_TRUE(lock(0).ballActive);
        harness->step(90);   // past the moment a potted cue ball would be hidden
        EXPECT_TRUE(ball(0).activeInHierarchy());
        const Vec3 hand = harness->position("BallHand");
        EXPECT_NEAR(hand.x, p.x, 1e-4f);
        EXPECT_NEAR(hand.y, p.y, 1e-4f);
    }
}

// The eight ball went down legally but the cue ball followed it: the
// shooter's banner turns to the losing picture and the win is taken back.
TEST_F(Adjudication, EightWithAScratchShowsTheLosingBanner) {
    Row row{"", {true, true, true, 1, 7, 2}, {8, {}, {{8, 6}, {0, 3}}}, {nullptr, 2}};
    play(row);
    EXPECT_FALSE(gm().iWon);
    EXPECT_TRUE(gm().iLost);
    auto* banner = harness->get("YouWonMessage").getComponent<YouWinMessageChangeSprite>();
    EXPECT_EQ(banner->title->text, banner->otherTitle);
    EXPECT_EQ(banner->caption->text, StaticStrings::offlineModePlayer1Name) << "the banner names the player on turn";
    EXPECT_EQ(harness->get("YouWonMessage").getComponent<Animator>()->currentState(), "YouWinMessageAnimation");
    // At the end of the banner an offline match goes back to the menu, its state reset.
    harness->stepSeconds(4.0f);
    EXPECT_EQ(SceneManager::activeSceneName(), "Menu");
    EXPECT_FALSE(gm().offlineMode);
    EXPECT_FALSE(gm().roomOwner);
    EXPECT_EQ(gm().offlinePlayerTurn, 1);
}

// Online the shooter's device tells the other one what the shot decided.
TEST_F(Adjudication, OnlineShooterSendsTheOutcome) {
    start({false, true, 0});
    gm().ballsStriked = true;
    firstContact(3);
    pot(3, 1);
    cue->checkShot();
    EXPECT_EQ(count(18), 1) << "the shot was judged";
    EXPECT_EQ(count(21), 1) << "the groups were assigned";
    EXPECT_TRUE(gm().ownSolids) << "the shooter takes the group he potted";
    EXPECT_TRUE(cue->isServer) << "a valid pot keeps the turn";
    EXPECT_TRUE(cue->opponentBallsStoped);

    harness->step(1);
    events.clear();
    firstContact(2);
    cue->checkShot();
    EXPECT_EQ(count(18), 1);
    EXPECT_FALSE(cue->isServer) << "a miss gives the turn to the opponent";
}

}  // namespace
}  // namespace eb::game::testing
