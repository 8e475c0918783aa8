#pragma once
// PlayFabManager: the persistent manager of the backend and multiplayer
// session. Its halves:
//  - multiplayer (here): the realtime token from the backend, the
//    connection, a room joined or created by name (the creator owns the
//    room), the readiness handshake (event 199) and the rack (event 198) that
//    start the table scene on both devices, and the opponent leaving the room;
//  - sign-in (game/accounts/play_fab_manager_sign_in.cpp): the guest, social
//    and e-mail routes, registration, password reset and sign-out;
//  - record (game/accounts/play_fab_manager_record.cpp): the player record
//    loaded into the match state, the display name, and coins, which change
//    only by the server's operations.
//
// With a room name in its configuration it signs in as a guest at once and
// joins that room (a match by name); without one the sign-in scene's routes
// drive it and the record's arrival opens "Menu".
//
// It holds the room link (room_link.h) for the whole run, so match events
// flow while it lives, and it services the clients once per frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/link/match_link.h"
#include "game/link/reconnect_schedule.h"
#include "game/session/invitations.h"
#include "platform/chat.h"
#include "platform/backend.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/identity.h"
#include "platform/social.h"

namespace eb::game {

class RoomLink;
class FacebookManager;
class PlayFabChat;

struct OnlineConfig {
    std::string serverUrl;     // http://host:port of the game's services
    std::string roomName;      // the room joined or created by name
    std::string customId;      // the guest's custom id
    std::string playerName;    // the name shown to the opponent
    bool randomMatch = false;  // signs in as the guest at once and searches at GameManager.tableNumber
    // Invitations without a person at the device: signs in as the guest at
    // once, opens the menu, invites this friend (a player id) at
    // GameManager.tableNumber once the friend is online, and answers the
    // invitation dialog with autoAnswer ("accepted" or "rejected").
    std::string inviteFriend = {};
    std::string autoAnswer = {};
    float answerDelay = 0;  // seconds before autoAnswer; 0: the dialog's own pause
    // The scripted player's friend steps (friends_script.h) run in the menu:
    // signs in as the guest at once and opens the menu (after the random
    // match, when there is one).
    bool scriptedFriends = false;
};

// "http://h:p" (or "ws://h:p", with or without a path) to the backend's base
// URL and the realtime service's WebSocket URL; nullopt when it is not one.
struct ServiceUrls {
    std::string backend, realtime;
};
std::optional<ServiceUrls> serviceUrls(const std::string& serverUrl);

class PlayFabManager : public Behaviour, public mp::MultiplayerListener {
public:
    static PlayFabManager* Instance;
    PlayFabManager();
    ~PlayFabManager() override;

    // ---- the session (the names of the multiplayer half)
    std::string PlayFabId;
    bool roomOwner = false;
    bool opponentReady = false;
    bool imReady = false;
    bool isInLobby = false;
    bool isInMaster = false;
    std::string authToken;   // the realtime token; kept in memory only, never logged
    std::function<void()> OnPhotonConnected;

    // ---- set by the composition root before the first frame
    platform::Backend* backend = nullptr;
    mp::Multiplayer* multiplayer = nullptr;
    platform::Social* social = nullptr;   // may be absent: no social route
    platform::Identity* identity = nullptr;  // may be absent: no identity-provider route
    chat::ChatClient* chatClient = nullptr;  // may be absent: no presence, no invitations
    OnlineConfig config;

    // ---- sign-in half
    // True when the sign-in scene's routes sign in (no room given by name).
    bool accountsFlow() const { return config.roomName.empty() && !config.randomMatch && !invitesFlow(); }
    bool invitesFlow() const {
        return !config.inviteFriend.empty() || !config.autoAnswer.empty() || config.scriptedFriends;
    }
    std::string PlayFabTitleID;
    FacebookManager* fbManager = nullptr;
    void Login();
    void LoginWithFacebook();
    void LoginWithEmailAccount(const std::string& email1, const std::string& password1);
    // The automatic e-mail sign-in: the refresh ticket kept on the device.
    void LoginWithRefreshTicket();
    // The identity-provider route: the backend checks the provider's ID token
    // (game/accounts/play_fab_manager_identity.cpp).
    void LoginWithIdentityToken(const std::string& idToken, const std::string& displayName);
    void RegisterNewAccountWithID(const std::string& email, const std::string& pass, const std::string& nickname);
    void OnLoginButtonPressed();
    void OnRegisterButtonPressed();
    // The part of the address before its first at-sign; nothing for an empty
    // or malformed address.
    static std::optional<std::string> GetUsernameFromEmail(const std::string& email);
    void resetPassword();
    // Signs out: the session ends on the server, the stored route and the
    // in-memory player are cleared, and "LoginSplash" opens.
    void switchUser();
    void OnPlayFabError(const platform::BackendError& error);

    // ---- record half
    void setInitNewAccountData();
    // Runs a coin operation of the server and shows the balance it answers.
    void addCoinsRequest(const std::string& operation, const std::string& argsJson = "{}");
    void updateCoinsTextMenu();
    void updateCoinsTextShop();
    void getPlayerDataRequest();
    // Goods (game/accounts/play_fab_manager_goods.cpp): each one server
    // operation; the match state takes what the server answers (the owned
    // lists, the cue in use with the ratings the server gives it), and
    // `done` hears whether it went through (the error code when not).
    using GoodsDone = std::function<void(bool ok, const std::string& errorCode)>;
    void setUsedCue(int index, int power, int aim, int time, GoodsDone done = {});
    void updateBoughtCues(int index, GoodsDone done = {});
    void updateBoughtChats(int index, GoodsDone done = {});
    // The shop's catalogue from the server (game/store/shop_catalogue.h).
    void loadShopCatalogue(std::function<void()> done = {});
    void ChangeDisplayName(const std::string& newDisplayName);
    void GetTitleDisplayName(const std::string& playFabId);
    // The table tiers and fees the server offers (after sign-in).
    std::vector<platform::TableTier> tableTiers;

    // What the session is doing, for the splash screen.
    std::string status = "Starting";
    // The opponent's actor number in the room (0 until the room has two players).
    int opponentActor = 0;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

    void GetPhotonToken();
    void OnPhotonAuthenticationSuccess(const std::string& token);
    void ConnectToPhoton();
    void DisconnecteFromPhoton();
    void JoinRoomByName();
    // Random matchmaking at GameManager.tableNumber: a room of that tier still
    // waiting for an opponent, else a new one (play_fab_manager_matchmaking.cpp).
    void JoinRoomAndStartGame();
    // Leaves a search (or a room whose match has not started) for the menu.
    void cancelSearch();
    // True from JoinRoomAndStartGame until the room is left.
    bool searching = false;
    // A headless random match: the menu opens and starts the search through
    // its versus screen (taken once).
    bool pendingRandomSearch = false;
    // The server's text when a player of the room could not pay the fee.
    std::function<void(const std::string& text, bool me)> onFeeRefused;
    // This device is ready to play: event 199 with the cue in use.
    void startGame();
    void startGameScene();
    // Leaves the match for good (the in-match leave): the opponent wins.
    void leaveMatch();

    void OnEvent(std::uint8_t code, const EventPayload& payload);
    RoomLink* link() const { return link_.get(); }
    // Told when a match at the table ends by a departure: true when this
    // device's player won, and why (the match recorder writes it down).
    std::function<void(bool localWon, const std::string& reason)> onMatchLeft;
    // Told when random matchmaking has found the opponent (room, name, tier, fee).
    std::function<void(const std::string&, const std::string&, int, long long)> onMatched;
    // Told when the versus screen dropped a match before its table (why).
    std::function<void(const std::string&)> onMatchDropped;
    // Told the balance the server reported before a random search starts.
    std::function<void(long long)> onBalance;
    // The joiner waits this long for the rack before asking for it again,
    // and asks this many times before it gives up.
    static constexpr float kRackWait = 10.0f;
    static constexpr int kRackAsks = 3;

    // ---- chat half (game/session/play_fab_manager_chat.cpp)
    // Opens the chat connection with authToken's sibling, the chat token.
    void connectToChat();
    // Sends "INVITE_SEND;" room ";" nameMy ";" message to the friend; the
    // table button passes message = fee ";" table.
    void challengeFriend(const std::string& id, const std::string& message);
    // The invitation dialog's answers: to a friend's invitation, and to a
    // friend's acceptance of ours.
    void answerInvitation(bool accept);
    void answerAcceptance(bool confirm);
    // The inviter withdrew (INVITE_STOP) while this player waits on the
    // versus screen: the reel lands on the inviter and the match is dropped.
    void inviterWithdrew(const std::string& inviterId, const std::string& name);
    Invitations invitations;
    std::vector<std::string> friendIds;  // the backend's friend list, read at sign-in
    PlayFabChat* chat() const { return chat_.get(); }

    // ---- friends half (game/friends/play_fab_manager_friends.cpp)
    std::vector<std::string> playfabFriends;  // the friends' ids, in the last list's order
    // Reads the friend list, tells the chat service, and opens the friends
    // screen with one row per friend.
    void GetPlayfabFriends();
    // Asks the backend to put this player's request into the friend's record.
    void SendFriendRequest(const std::string& friendPlayFabId);
    // Lists the pending requests of the own record on the friends screen.
    void CheckFriendRequests();
    // Adds the requester to the own list, then the own id to the
    // requester's (which uses that one request up); done() after both.
    void AcceptFriendRequest(const std::string& friendPlayFabId, std::function<void(bool)> done = {});
    // Takes a friend out of the own list.
    void RemoveFriend(const std::string& friendPlayFabId, std::function<void(bool)> done = {});
    // At the table of an online match: tells the opponent (event 192) and
    // sends the opponent a friend request.
    void AddOpponentAsFriend();
    // Asks the server for the reward of invited contacts who came to the game.
    void claimInviteReward();

    // ---- multiplayer callbacks
    void onConnectedToMaster() override;
    void onJoinedLobby() override;
    void onCreatedRoom() override;
    void onJoinedRoom() override;
    void onCreateRoomFailed(mp::ErrorCode code, const std::string& message) override;
    void onJoinRoomFailed(mp::ErrorCode code, const std::string& message) override;
    void onJoinRandomFailed(mp::ErrorCode code, const std::string& message) override;
    void onRoomPropertiesUpdate(const mp::Properties& changed) override;
    void onPlayerEnteredRoom(const mp::Player& player) override;
    void onPlayerLeftRoom(const mp::Player& player) override;
    void onLeftRoom() override;
    void onDisconnected(mp::DisconnectCause cause, const std::string& detail) override;
    void onPlayerAway(const mp::Player& player, int keptForMs) override;
    void onPlayerBack(const mp::Player& player) override;
    void onRoomResumed() override;
    void onResumeFailed(mp::ErrorCode code, const std::string& message) override;

    // ---- a connection lost at the table
    // The seat is kept for a while: the manager connects again with backoff
    // (ReconnectSchedule) until the seat is back or its window has passed,
    // showing the reconnecting notice meanwhile; then the leaving rules apply.
    bool reconnecting() const { return reconnect_.active(); }
    // No try before this moment (wallSeconds()); the cut below sets it.
    double reconnectNotBefore = 0;
    // Tests (--drop-at-shot N --drop-seconds S): the connection is cut, as a
    // lost network cuts it, in the frame after the strike of shot N (this
    // device's or the opponent's), and stays off S seconds.
    int cutAtShot = 0;
    double cutSeconds = 0;
    // Told every strike of the match, both directions.
    void shotObserved();
    // Seconds of the steady wall clock.
    static double wallSeconds();

private:
    // The room is gone for good: the match is lost by leaving, the dialog says
    // so, with playerNote (the server's word on what became of the match) when given.
    void connectionGone(mp::DisconnectCause cause, const std::string& detail, const std::string& playerNote = "");
    void updateReconnect();
    ReconnectSchedule reconnect_;
    int shotsSeen_ = 0;
    bool cutDue_ = false;
    void setStatus(const std::string& s);
    void signIn();
    // Back to the sign-in canvas with a message (a route that cannot go on).
    void signInFailed(const std::string& message);
    void signedInByEmail(const platform::LoginResult& r, const std::string& email);
    void opponentFound(const mp::Player& player, const char* fallbackName);
    // Tells onMatched about a match found at random (play_fab_manager_matchmaking.cpp).
    void announceMatch();
    void openMenuForRandomSearch();
    void opponentLeftDuringMatch();
    void matchLostByLeaving(const std::string& reason);
    // The joiner asks the owner for its rack again; after kRackAsks requests
    // without a rack it can place, it leaves the room.
    void askForRack();
    int rackAsks_ = 0;
    float rackAskedAt_ = -1;   // unscaled time of the last request (or of the wait's start)

    void handleInviteMessage(const std::string& sender, const std::string& text);
    // A search left while an accepted invitation waits for its friend.
    void leaveInvitation();
    void joinInvitationRoom(const std::string& room, bool create);
    void readFriends();
    void inviteWhenReady();
    // Services the chat connection and the invitation's room join (Update).
    void updateChat();
    bool retryInvitationJoin(mp::ErrorCode code);
    static constexpr int kInvitationJoins = 10;
    bool invitationSent_ = false;
    std::string invitationRoom_;
    int invitationJoins_ = 0;
    float invitationJoinAt_ = -1;
    std::unique_ptr<PlayFabChat> chat_;

    std::unique_ptr<RoomLink> link_;
    MatchLink::Subscription subscription_;
    bool waitForStart_ = false;
    bool searchCancelled_ = false;   // cancelled before its room was reached
    bool displayNameInFlight_ = false;  // a ChangeDisplayName not answered yet
    bool listening_ = false;
};

}  // namespace eb::game
