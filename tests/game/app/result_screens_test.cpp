// The result screen and the quick chat as a player sees them, drawn by the GL
// renderer under a virtual X server at 4:3, 16:9 and 20:9: every control lies on
// the screen and no two overlap. The frames are written as PNGs (to
// EB_SHOTS_DIR, else the build folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/core/engine_internal.h"
#include "engine/render/render_system.h"
#include "game/app/game_scene.h"
#include "game/link/event_codes.h"
#include "game/link/match_link.h"
#include "game/match/state/game_manager.h"
#include "game/presentation/winner_controller_script.h"
#include "game/session/connection_lost_controller.h"
#include "game/session/match_outcome.h"
#include "tests/game/support/screen_window.h"

namespace eb::game {
namespace {

class ResultScreensTest : public ::testing::TestWithParam<Shape>, protected ScreenWindow {
protected:
    void SetUp() override {
        GameManager::Instance() = GameManager{};
        MatchLink::setSink([](const MatchEvent&) {});
        if (!openWindow(GetParam())) GTEST_SKIP() << "no GL display (run under xvfb-run)";
        registerGameScenes();
        GameObject& s = engine_->createObject("Session");
        dontDestroyOnLoad(s);
        outcome_ = &s.addComponent<MatchOutcome>();
        GameManager& gm = GameManager::Instance();
        gm.nameMy = "Ann";
        gm.nameOpponent = "Rook7";
        gm.payoutCoins = 100;
        gm.coinsCount = 1060;
        gm.ownedChats = "'0'";
        gm.ownedChatsOpponent = "'2'";
    }
    void TearDown() override {
        MatchLink::setSink({});
        engine_.reset();
        GameManager::Instance() = GameManager{};
    }
    // Every shown button and text under `root` lies on the screen, and the buttons clear of each other.
    void checkLayout(GameObject& root) {
        std::vector<std::pair<std::string, RectTransform::Rect>> controls;
        const float w = float(GetParam().width), h = float(GetParam().height);
        for (GameObject* o : engine_->allObjects()) {
            if (!o->activeInHierarchy() || !isUnder(*o, root)) continue;
            auto* rt = o->getComponent<RectTransform>();
            if (!rt) continue;
            bool control = o->getComponent<UIButton>() != nullptr;
            bool text = o->getComponent<UIText>() && !o->getComponent<UIText>()->text.empty();
            if (!control && !text) continue;
            auto r = rt->screenRect();
            if (scrolledAway(*o, r)) continue;
            EXPECT_TRUE(r.x >= -0.5f && r.y >= -0.5f && r.x + r.w <= w + 0.5f && r.y + r.h <= h + 0.5f)
                << o->name() << " leaves the screen: " << r.x << "," << r.y << " " << r.w << "x" << r.h;
            if (control && o->name() != "Dim") controls.emplace_back(o->name(), r);
        }
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j) {
                const auto& a = controls[i].second;
                const auto& b = controls[j].second;
                bool overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
                EXPECT_FALSE(overlap) << controls[i].first << " overlaps " << controls[j].first;
            }
    }
    // A row of a scroll view that is not wholly inside the view is clipped (scrolled away).
    static bool scrolledAway(GameObject& o, const RectTransform::Rect& r) {
        for (Transform* t = o.transform().parent(); t; t = t->parent()) {
            if (!t->gameObject().getComponent<UIScrollView>()) continue;
            auto v = t->gameObject().getComponent<RectTransform>()->screenRect();
            return r.x < v.x - 0.5f || r.y < v.y - 0.5f || r.x + r.w > v.x + v.w + 0.5f || r.y + r.h > v.y + v.h + 0.5f;
        }
        return false;
    }
    GameObject& object(const char* name) {
        GameObject* o = engine_->find(name, true);
        EXPECT_NE(o, nullptr) << name;
        return *o;
    }

    MatchOutcome* outcome_ = nullptr;
};

TEST_P(ResultScreensTest, TheResultScreenShowsBothPlayersThePrizePaidAndTheChat) {
    GameManager::Instance().iWon = true;
    MatchSettlement s;
    s.match = 1;
    s.localWon = true;
    s.prize = 160;
    s.balance = 1060;
    outcome_->adopt(s);
    SceneManager::loadScene("WinnerScene");
    frames(40);
    auto& c = *object("WinnerController").getComponent<WinnerControllerScript>();
    EXPECT_TRUE(c.settled());
    EXPECT_EQ(object("PrizeText").getComponentInChildren<UIText>()->text, "Prize 160");
    EXPECT_EQ(object("CoinsText").getComponentInChildren<UIText>()->text, "Coins 1060");
    EXPECT_TRUE(c.rematchButton->activeSelf());
    EXPECT_TRUE(object("MyObject").transform().child(0).gameObject().activeSelf()) << "the winner's mark";
    MatchLink::deliver(ev::QuickChat, std::string(":)"));
    frames(3);
    checkLayout(object("WinnerCanvas"));
    shot("winner_scene");
    c.sendRematchRequest();
    frames(3);
    shot("winner_rematch_asked");
    c.sendMessageButton();
    frames(12);
    checkLayout(object("ChatMessagesObject"));
    shot("winner_chat_dialog");
}

// No rematch for want of coins: the player who cannot pay is told why there
// is no rematch button, and the player who asked is told why none comes.
TEST_P(ResultScreensTest, ARematchThatCannotBePaidIsExplainedOnBothScreens) {
    GameManager& gm = GameManager::Instance();
    MatchSettlement s;
    s.match = 1;
    s.localWon = false;
    s.prize = 160;
    s.balance = 40;
    gm.iWon = false;
    gm.coinsCount = 140;
    outcome_->adopt(s);
    SceneManager::loadScene("WinnerScene");
    frames(40);
    auto* c = object("WinnerController").getComponent<WinnerControllerScript>();
    EXPECT_FALSE(c->rematchButton->activeSelf());
    EXPECT_EQ(c->rematchNoticeText(), WinnerControllerScript::kOwnCannotPayText);
    checkLayout(object("WinnerCanvas"));
    {
        // The title stands clear above the card at every shape.
        auto t = object("Title").getComponent<RectTransform>()->screenRect();
        auto k = object("Card").getComponent<RectTransform>()->screenRect();
        EXPECT_FALSE(t.x < k.x + k.w && k.x < t.x + t.w && t.y < k.y + k.h && k.y < t.y + t.h)
            << "title " << t.y << "+" << t.h << ", card " << k.y << "+" << k.h;
    }
    shot("winner_cannot_pay");

    s.localWon = gm.iWon = true;
    s.balance = 1060;
    outcome_->adopt(s);
    SceneManager::loadScene("WinnerScene");
    frames(40);
    c = object("WinnerController").getComponent<WinnerControllerScript>();
    EXPECT_EQ(c->rematchNoticeText(), "");
    ASSERT_TRUE(c->rematchButton->activeSelf());
    c->rematchButton->getComponent<UIButton>()->click();
    MatchLink::deliver(ev::Rematch, std::int32_t(0));
    frames(3);
    EXPECT_EQ(c->oppoBubbleText(), WinnerControllerScript::kCannotPayText);
    EXPECT_EQ(c->rematchNoticeText(), WinnerControllerScript::opponentCannotPayText("Rook7"));
    checkLayout(object("WinnerCanvas"));
    shot("winner_opponent_cannot_pay");
}

TEST_P(ResultScreensTest, TheTablesChatBubblesStandBesideThePlayers) {
    GameManager& gm = GameManager::Instance();
    gm.offlineMode = false;
    gm.roomOwner = true;
    SceneManager::loadScene("GameScene");
    frames(30);
    auto& c = *object("InMatchChat").getComponent<WinnerControllerScript>();
    c.SendMessageEvent("Good Luck");
    MatchLink::deliver(ev::QuickChat, std::string("Let's play again"));  // a pack Rook7 does not own
    MatchLink::deliver(ev::QuickChat, std::string("Nice shot"));
    frames(20);
    EXPECT_EQ(c.myBubbleText(), "Good Luck");
    EXPECT_EQ(c.oppoBubbleText(), "Nice shot");
    shot("table_chat");
}

// A table lost with its server: the no-connection dialog over the table
// tells the server's settlement, whole and on the screen.
TEST_P(ResultScreensTest, ALostTablesSettlementIsToldOverTheTable) {
    GameManager& gm = GameManager::Instance();
    gm.offlineMode = false;
    SceneManager::loadScene("GameScene");
    frames(20);
    ConnectionLostController& dialog = ConnectionLostController::ensure(*engine_);
    const std::string note = "The table's server was lost; the match was settled: Rook7 won 160 coins (8 ball potted)";
    dialog.showDialog(note);
    frames(5);
    ASSERT_TRUE(dialog.shown());
    EXPECT_EQ(dialog.text->text, note);
    checkLayout(object("NoConnectionDialog"));
    shot("table_lost_with_its_server");
}

INSTANTIATE_TEST_SUITE_P(Shapes, ResultScreensTest,
                         ::testing::Values(Shape{"4x3", 1024, 768}, Shape{"16x9", 1280, 720}, Shape{"20x9", 1600, 720},
                                           Shape{"21x9", 1680, 720}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace eb::game
