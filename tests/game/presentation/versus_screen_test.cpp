// The versus screen in the menu, headless, over a room without a network:
// the reel lands on the opponent, the stakes drain into the pot and the
// device declares itself ready; an opponent who drops, pauses or never comes.
#include <gtest/gtest.h>

#include "engine/headless/harness.h"
#include "game/app/game_scene.h"
#include "game/app/versus_screen.h"
#include "game/link/event_codes.h"
#include "game/match/state/game_manager.h"
#include "game/presentation/control_avatars.h"
#include "game/session/connection_lost_controller.h"
#include "game/session/photon_chat_listener.h"
#include "game/session/photon_manager.h"
#include "game/session/play_fab_manager.h"
#include "tests/game/link/fake_multiplayer.h"
#include "tests/game/session/fake_chat.h"

namespace eb::game {
namespace {

class VersusScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameManager::Instance() = GameManager{};
        registerGameScenes();
        GameObject& s = h.engine().createObject("PlayFabManager");
        dontDestroyOnLoad(s);
        s.setActive(false);
        session = &s.addComponent<PlayFabManager>();
        session->multiplayer = &room;
        s.setActive(true);
        session->PlayFabId = "0123456789ABCDEF";
        GameManager& gm = GameManager::Instance();
        gm.nameMy = "Rook1";
        gm.payoutCoins = 500;
        gm.cueIndex = 3;
        gm.cueTime = 5;
        h.loadScene("Menu");
        h.step(2);
        screen = gm.controlAvatars;
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override { GameManager::Instance() = GameManager{}; }

    // The search starts; the opponent's record says "Rook8", without a picture.
    void opponentKnown() {
        startRandomGame();
        h.step(30);
        session->opponentActor = 2;
        GameManager::Instance().nameOpponent = "Rook8";
        screen->foundPlayer = true;
    }
    bool landed() { return screen->startedGame; }
    int raised(std::uint8_t code) {
        int n = 0;
        for (const auto& r : room.raised) n += r.code == code;
        return n;
    }
    std::string text(const char* object) {
        GameObject* o = h.find(object, true);
        if (!o) return "?";
        if (auto* t = o->getComponent<UIText>()) return t->text;
        for (Transform* c : o->transform().children())
            if (auto* t = c->gameObject().getComponent<UIText>()) return t->text;
        return "?";
    }
    bool shown(const char* object) {
        GameObject* o = h.find(object, true);
        return o && o->activeInHierarchy();
    }

    headless::Harness h;
    testing::FakeMultiplayer room;
    PlayFabManager* session = nullptr;
    ControlAvatars* screen = nullptr;
};

TEST_F(VersusScreenTest, LandsOnTheOpponentCountsThePotAndSendsReadiness) {
    opponentKnown();
    EXPECT_TRUE(shown("MatchPlayersCanvas"));
    EXPECT_EQ(text("Name"), "Rook1");
    EXPECT_EQ(room.keepAliveInBackground(), 45);
    ASSERT_TRUE(h.stepUntil([&] { return landed(); }, 60 * 10));
    ASSERT_NE(screen->OpponentAvatar, nullptr);
    EXPECT_TRUE(screen->OpponentAvatar->activeSelf());
    EXPECT_EQ(screen->OpponentAvatar->getComponent<UIImage>()->sprite.texture.id(), screen->noAvatarSprite.texture.id());
    EXPECT_EQ(screen->opponentNameText->text, "Rook8");
    for (GameObject* tile : screen->avatars) {
        EXPECT_EQ(tile->activeSelf(), tile == screen->OpponentAvatar);
    }
    EXPECT_TRUE(GameManager::Instance().readyToAnimateCoins);
    EXPECT_EQ(text("Amount"), "500");
    EXPECT_FALSE(shown("BackButtonMatchPlayers"));
    // The countdown: 2 s, 50 steps of 0.04 s, the fade; then readiness, once.
    h.stepSeconds(3.0f);
    EXPECT_EQ(raised(ev::Ready), 0);
    ASSERT_TRUE(h.stepUntil([&] { return raised(ev::Ready) > 0; }, 60 * 3));
    EXPECT_TRUE(session->imReady);
    EXPECT_EQ(room.raised.back().payload.asString(), "3-5");
    GameObject* pot = h.find("CenterCoins", true);
    ASSERT_NE(pot, nullptr);
    std::string potText;
    for (Transform* c : pot->transform().children())
        if (c->gameObject().name() == "Amount") potText = c->children().front()->gameObject().getComponent<UIText>()->text;
    EXPECT_EQ(potText, "1k");
    h.stepSeconds(2);
    EXPECT_EQ(raised(ev::Ready), 1);
}

TEST_F(VersusScreenTest, AnOpponentWhoLeavesBeforeTheLandingDropsTheMatch) {
    startRandomGame();
    session->opponentActor = 2;   // in the room, its record not read yet
    h.step(10);
    // Gone before the record arrived: the reel lands anyway and drops the match.
    const mp::Player opponent = room.others.front();
    room.others.clear();
    session->onPlayerLeftRoom(opponent);
    ASSERT_TRUE(h.stepUntil([&] { return landed(); }, 60 * 10));
    EXPECT_TRUE(shown("CantPlayNowOppo"));
    EXPECT_FALSE(room.inRoom());
    EXPECT_FALSE(shown("MyCoins"));
    h.stepSeconds(ControlAvatars::kDroppedCloseSeconds + 0.5f);
    EXPECT_FALSE(shown("MatchPlayersCanvas"));
    EXPECT_EQ(room.keepAliveInBackground(), 0);
    EXPECT_EQ(raised(ev::Ready), 0);
}

TEST_F(VersusScreenTest, AnOpponentWhoLeavesDuringTheCountdownIsNotStartedWith) {
    opponentKnown();
    ASSERT_TRUE(h.stepUntil([&] { return landed(); }, 60 * 10));
    h.stepSeconds(2.5f);
    ASSERT_TRUE(screen->countingCoins());
    const mp::Player opponent = room.others.front();
    room.others.clear();
    session->onPlayerLeftRoom(opponent);
    EXPECT_TRUE(shown("CantPlayNowOppo"));
    EXPECT_FALSE(screen->countingCoins());
    h.stepSeconds(ControlAvatars::kDroppedCloseSeconds + 0.5f);
    EXPECT_FALSE(shown("MatchPlayersCanvas"));
    EXPECT_EQ(raised(ev::Ready), 0);
    EXPECT_FALSE(session->imReady);
}

TEST_F(VersusScreenTest, TheRoomIsCheckedBeforeReadinessIsSent) {
    opponentKnown();
    ASSERT_TRUE(h.stepUntil([&] { return landed(); }, 60 * 10));
    // The opponent is gone from the room but its departure has not been told yet.
    room.others.clear();
    h.stepSeconds(5);
    EXPECT_EQ(raised(ev::Ready), 0);
    EXPECT_FALSE(session->imReady);
    EXPECT_TRUE(shown("CantPlayNowOppo"));
}

TEST_F(VersusScreenTest, ThePauseCountdownRunsUntilTheOpponentIsBack) {
    opponentKnown();
    session->OnEvent(ev::VersusPaused, std::int32_t(1));
    EXPECT_TRUE(shown("MessageBubble"));
    EXPECT_FALSE(screen->opponentActive);
    EXPECT_EQ(screen->messageBubbleText->text, "Waiting for your opponent 45");
    h.stepSeconds(2.05f);
    EXPECT_EQ(screen->messageBubbleText->text, "Waiting for your opponent 44");
    h.stepSeconds(4.05f);
    EXPECT_EQ(screen->messageBubbleText->text, "Waiting for your opponent 42");
    session->OnEvent(ev::VersusResumed, std::int32_t(1));
    EXPECT_TRUE(screen->opponentActive);
    h.stepSeconds(4);
    EXPECT_FALSE(shown("MessageBubble"));
    EXPECT_EQ(screen->waitingOpponentTime, 42);   // the countdown stopped with the resume
}

TEST_F(VersusScreenTest, ThisDevicesPauseIsSentAtOnce) {
    opponentKnown();
    const int flushes = room.flushes;
    screen->OnApplicationPause(true);
    screen->OnApplicationPause(false);
    EXPECT_EQ(raised(ev::VersusPaused), 1);
    EXPECT_EQ(raised(ev::VersusResumed), 1);
    EXPECT_GE(room.flushes, flushes + 2);
}

TEST_F(VersusScreenTest, CancellingWaitsForAnOpponentWhoMayStillCome) {
    room.others.clear();
    startRandomGame();
    h.step(5);
    ASSERT_TRUE(shown("BackButtonMatchPlayers"));
    h.find("BackButtonMatchPlayers", true)->getComponent<UIButton>()->click();
    EXPECT_FALSE(shown("BackButtonMatchPlayers"));
    h.stepSeconds(1);
    // Somebody comes in within the 3 s: the match is kept.
    room.others.push_back({2, "opponent", "opponent", false, false});
    h.stepSeconds(ControlAvatars::kCancelSeconds);
    EXPECT_TRUE(shown("MatchPlayersCanvas"));
    EXPECT_TRUE(room.inRoom());
    // Alone: the search is left and the screen closes.
    room.others.clear();
    startRandomGame();
    h.find("BackButtonMatchPlayers", true)->getComponent<UIButton>()->click();
    h.stepSeconds(ControlAvatars::kCancelSeconds + 0.2f);
    EXPECT_FALSE(shown("MatchPlayersCanvas"));
    EXPECT_FALSE(room.inRoom());
    EXPECT_EQ(room.keepAliveInBackground(), 0);
}

TEST_F(VersusScreenTest, TheLongSearchNoticeComesAfterThirtySeconds) {
    room.others.clear();
    startRandomGame();
    h.stepSeconds(ControlAvatars::kLongSearchSeconds - 1);
    EXPECT_FALSE(shown("LongTimeMessage"));
    h.stepSeconds(1.5f);
    EXPECT_TRUE(shown("LongTimeMessage"));
    screen->hideLongTimeMessage();
    EXPECT_FALSE(shown("LongTimeMessage"));
}

// Invitations between friends: Ann ("AAAA...") and this player (Rook1) agree
// on table 2 with its fee 200 through the menu's invitation dialog.
class FriendsVersusTest : public VersusScreenTest {
protected:
    static constexpr const char* kAnn = "AAAAAAAAAAAAAAA1";
    void SetUp() override {
        VersusScreenTest::SetUp();
        session->chatClient = &chat;
        session->invitations.myId = session->PlayFabId;
        session->invitations.isFriend = [](const std::string& id) { return id == kAnn; };
        session->invitations.isTier = [](int table, int fee) { return table == 2 && fee == 200; };
        GameManager::Instance().coinsCount = 1000;
    }
    // Ann invited this player, who accepts in the dialog.
    void acceptAnnsInvitation() {
        const std::string room = session->PlayFabId + kAnn;
        ASSERT_EQ(session->invitations.receive(kAnn, "INVITE_SEND;" + room + ";Ann;200;2").action,
                  Invitations::Action::ShowInvited);
        answerDialog(0, room);
    }
    // This player invited Ann, who accepted; this player confirms in the dialog.
    void confirmAnnsAcceptance() {
        ASSERT_TRUE(session->invitations.invite(kAnn, 200, 2));
        const std::string room = std::string(kAnn) + session->PlayFabId;
        ASSERT_EQ(session->invitations.receive(kAnn, "INVITE_ACCEPT;" + room + ";Ann").action,
                  Invitations::Action::ShowAccepted);
        answerDialog(2, room);
    }
    void answerDialog(int type, const std::string& room) {
        auto* dialog = h.find(PhotonChatListener::kDialogName, true)->getComponent<PhotonChatListener>();
        dialog->showInvitationDialog(type, "Ann", kAnn, room);
        h.find("AcceptButton", true)->getComponent<UIButton>()->click();
        h.step(2);
    }
    std::string lastMessage() const { return chat.privateMessages.empty() ? "" : chat.privateMessages.back().second; }
    testing::FakeChat chat;
};

TEST_F(FriendsVersusTest, BothSidesOfAnAcceptedInvitationMeetOnTheVersusScreen) {
    struct Side {
        const char* name;
        bool invited;   // else the inviter
        const char* reply;
    } sides[] = {{"invited", true, "INVITE_ACCEPT;"}, {"inviter", false, "INVITE_START;"}};
    for (const Side& side : sides) {
        SCOPED_TRACE(side.name);
        room.raised.clear();
        room.inRoom_ = true;
        session->opponentActor = 0;
        if (side.invited) acceptAnnsInvitation();
        else confirmAnnsAcceptance();
        EXPECT_EQ(lastMessage().rfind(side.reply, 0), 0u) << lastMessage();
        EXPECT_TRUE(shown("MatchPlayersCanvas"));
        EXPECT_EQ(text("Name"), "Rook1");
        EXPECT_EQ(screen->titleText->text, "Waiting for Ann");
        EXPECT_EQ(text("Amount"), "200");   // the invitation's stake, not the last table's
        EXPECT_EQ(GameManager::Instance().tableNumber, 2);
        EXPECT_FALSE(shown("BackButtonMatchPlayers"));
        // Ann comes in: the reel lands on her, the pot fills and readiness goes out.
        session->opponentActor = 2;
        GameManager::Instance().nameOpponent = "Ann";
        screen->foundPlayer = true;
        ASSERT_TRUE(h.stepUntil([&] { return landed(); }, 60 * 10));
        EXPECT_EQ(screen->opponentNameText->text, "Ann");
        EXPECT_FALSE(shown("BackButtonMatchPlayers"));
        ASSERT_TRUE(h.stepUntil([&] { return raised(ev::Ready) > 0; }, 60 * 6));
        EXPECT_EQ(raised(ev::Ready), 1);
    }
}

TEST_F(FriendsVersusTest, AFriendWhoDoesNotComeCanBeLeftAfterTheLongWait) {
    room.others.clear();   // Ann has not confirmed yet
    acceptAnnsInvitation();
    h.stepSeconds(ControlAvatars::kLongSearchSeconds - 1);
    EXPECT_FALSE(shown("BackButtonMatchPlayers"));
    h.stepSeconds(1.5f);
    ASSERT_TRUE(shown("LongTimeMessage"));
    EXPECT_EQ(text("LongTimeMessage"), "Ann has not come yet. Wait a little longer, or go back.");
    ASSERT_TRUE(shown("BackButtonMatchPlayers"));
    h.find("BackButtonMatchPlayers", true)->getComponent<UIButton>()->click();
    h.stepSeconds(ControlAvatars::kCancelSeconds + 0.2f);
    EXPECT_FALSE(shown("MatchPlayersCanvas"));
    EXPECT_FALSE(room.inRoom());
    // Ann hears that this player cannot play now, and the exchange is over.
    EXPECT_EQ(lastMessage(), "INVITE_REJECT;" + session->PlayFabId + kAnn + ";Rook1");
    EXPECT_EQ(session->invitations.pending().step, Invitations::Step::Idle);
    // A random search afterwards has the search's own notice again.
    room.inRoom_ = true;
    startRandomGame();
    h.stepSeconds(ControlAvatars::kLongSearchSeconds + 0.5f);
    EXPECT_EQ(screen->titleText->text, kSearchingTitle);
    EXPECT_NE(text("LongTimeMessage").find("Nobody is at this table yet"), std::string::npos);
}

TEST_F(FriendsVersusTest, AWithdrawnInvitationLandsOnTheInviterAndDropsTheMatch) {
    room.others.clear();
    acceptAnnsInvitation();
    h.step(20);
    const std::string stop = "INVITE_STOP;" + session->PlayFabId + kAnn + ";Ann";
    ASSERT_EQ(session->invitations.receive(kAnn, stop).action, Invitations::Action::Stopped);
    const std::size_t sent = chat.privateMessages.size();
    session->inviterWithdrew(kAnn, "Ann");
    ASSERT_TRUE(h.stepUntil([&] { return landed(); }, 60 * 10));
    EXPECT_EQ(screen->opponentNameText->text, "Ann");
    EXPECT_TRUE(shown("CantPlayNowOppo"));
    EXPECT_FALSE(room.inRoom());
    h.stepSeconds(ControlAvatars::kDroppedCloseSeconds + 0.5f);
    EXPECT_FALSE(shown("MatchPlayersCanvas"));
    EXPECT_EQ(raised(ev::Ready), 0);
    EXPECT_EQ(chat.privateMessages.size(), sent);   // nothing to answer to a withdrawal
}

// The scene's objects leave the match state with the scene.
TEST_F(VersusScreenTest, SceneReferencesAreClearedWithTheirScene) {
    GameManager& gm = GameManager::Instance();
    EXPECT_NE(gm.MatchPlayersCanvas, nullptr);
    EXPECT_NE(gm.backButtonMatchPlayers, nullptr);
    EXPECT_NE(gm.matchPlayerObject, nullptr);
    EXPECT_NE(gm.dialog, nullptr);
    gm.offlineMode = true;
    gm.roomOwner = true;
    h.loadScene("GameScene");
    h.step(3);
    EXPECT_EQ(gm.controlAvatars, nullptr);
    EXPECT_EQ(gm.MatchPlayersCanvas, nullptr);
    EXPECT_EQ(gm.backButtonMatchPlayers, nullptr);
    EXPECT_EQ(gm.matchPlayerObject, nullptr);
    EXPECT_EQ(gm.coinsTextMenu, nullptr);
    EXPECT_EQ(gm.dialog, nullptr);
    ASSERT_NE(gm.cueController, nullptr);
    ASSERT_NE(gm.gameControllerScript, nullptr);
    h.loadScene("Menu");
    h.step(3);
    EXPECT_EQ(gm.cueController, nullptr);
    EXPECT_EQ(gm.gameControllerScript, nullptr);
    EXPECT_EQ(gm.whiteBall, nullptr);
    EXPECT_TRUE(gm.balls.empty());
    EXPECT_EQ(gm.ballHand, nullptr);
    EXPECT_TRUE(gm.audioSources.empty());
    EXPECT_NE(gm.controlAvatars, nullptr);
}

// A connection lost on the versus screen closes it and says so; one asked for
// (sign-out, the disconnect button) shows nothing.
TEST_F(VersusScreenTest, ALostConnectionShowsTheDialogAndNoStuckScreen) {
    ConnectionLostController& dialog = ConnectionLostController::ensure(h.engine());
    h.step(1);
    EXPECT_FALSE(dialog.shown());
    opponentKnown();
    h.step(30);
    session->onDisconnected(mp::DisconnectCause::ServerTimeout, "");
    h.step(2);
    EXPECT_TRUE(dialog.shown());
    EXPECT_FALSE(shown("MatchPlayersCanvas"));
    h.stepSeconds(6);
    EXPECT_EQ(raised(ev::Ready), 0);
    EXPECT_FALSE(shown("MatchPlayersCanvas"));
    // "Menu" closes it and opens the menu, which connects again.
    h.find("NoConnectionMenuButton", true)->getComponent<UIButton>()->click();
    h.step(3);
    EXPECT_FALSE(dialog.shown());
    EXPECT_EQ(SceneManager::activeSceneName(), "Menu");
    EXPECT_EQ(GameManager::Instance().connectionLost, &dialog);   // it survived the scene load

    session->onDisconnected(mp::DisconnectCause::DisconnectByClientLogic, "");
    h.step(1);
    EXPECT_FALSE(dialog.shown());
}

// A seat asked back from a room that was lost with its server: the dialog
// says how the server settled the match; any other refusal says only that the
// connection was lost.
TEST_F(VersusScreenTest, ARoomLostWithItsServerToldHowTheMatchWasSettled) {
    ConnectionLostController& dialog = ConnectionLostController::ensure(h.engine());
    h.step(1);
    ASSERT_NE(dialog.text, nullptr);
    const std::string note = "The table's server was lost before the match was decided; the stakes of 500 coins were given back";
    struct Case {
        mp::ErrorCode code;
        std::string message, shown;
    };
    for (const auto& c : {Case{mp::ErrorCode::RoomClosed, note, note},
                          Case{mp::ErrorCode::ResumeRefused, "no such room", kNoConnectionText}}) {
        dialog.hideDialog();
        opponentKnown();
        h.step(5);
        session->onResumeFailed(c.code, c.message);
        h.step(2);
        EXPECT_TRUE(dialog.shown()) << c.message;
        EXPECT_EQ(dialog.text->text, c.shown);
        EXPECT_FALSE(shown("MatchPlayersCanvas"));
    }
}

TEST_F(VersusScreenTest, NoInternetAtStartOpensTheDialog) {
    Application::setReachability(Reachability::NotReachable);
    ConnectionLostController& dialog = ConnectionLostController::ensure(h.engine());
    h.step(2);
    EXPECT_TRUE(dialog.shown());
    Application::setReachability(Reachability::ViaLocalArea);
}

TEST_F(VersusScreenTest, PlayersOnlineAreCounted) {
    GameObject& o = h.engine().createObject("Online");
    auto& counter = o.addComponent<PhotonManager>();
    counter.countOfPlayers = &o.addComponent<UIText>();
    h.step(1);
    EXPECT_EQ(counter.countOfPlayers->text, "2");
}

}  // namespace
}  // namespace eb::game
