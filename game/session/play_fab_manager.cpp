#include "game/session/play_fab_manager.h"

#include <chrono>

#include "game/accounts/sign_in_texts.h"
#include "game/link/event_codec.h"
#include "game/link/event_codes.h"
#include "game/link/room_link.h"
#include "game/match/cue/cue_controller.h"
#include "game/match/state/game_manager.h"
#include "game/match/state/static_strings.h"
#include "game/match/table/spawn_balls_script.h"
#include "game/presentation/control_avatars.h"
#include "game/session/connection_lost_controller.h"
#include "game/session/opponent_profile.h"
#include "game/session/play_fab_chat.h"

namespace eb::game {

PlayFabManager* PlayFabManager::Instance = nullptr;

namespace {

constexpr const char* kJoinerFallbackName = "Guest568253";
constexpr const char* kOwnerFallbackName = "Guest675824";

// The versus screen while it is shown (null otherwise).
ControlAvatars* versusScreen() {
    ControlAvatars* ca = GameManager::Instance().controlAvatars;
    return ca && ca->active() ? ca : nullptr;
}

void setVersusBackButton(bool shown) {
    if (GameObject* b = GameManager::Instance().backButtonMatchPlayers) b->setActive(shown);
}

const char* causeName(mp::DisconnectCause c) {
    using C = mp::DisconnectCause;
    switch (c) {
        case C::None: return "None";
        case C::DisconnectByClientLogic: return "DisconnectByClientLogic";
        case C::ExceptionOnConnect: return "ExceptionOnConnect";
        case C::Exception: return "Exception";
        case C::ServerTimeout: return "ServerTimeout";
        case C::ClientTimeout: return "ClientTimeout";
        case C::InvalidAuthentication: return "InvalidAuthentication";
        case C::AuthenticationTicketExpired: return "AuthenticationTicketExpired";
        case C::DisconnectByServerLogic: return "DisconnectByServerLogic";
        case C::ServerShutdown: return "ServerShutdown";
    }
    return "?";
}

}  // namespace

std::optional<ServiceUrls> serviceUrls(const std::string& serverUrl) {
    std::string rest;
    bool secure = false;
    for (auto [scheme, tls] : {std::pair{"http://", false}, {"ws://", false}, {"https://", true}, {"wss://", true}})
        if (serverUrl.rfind(scheme, 0) == 0) {
            rest = serverUrl.substr(std::string(scheme).size());
            secure = tls;
        }
    const std::string host = rest.substr(0, rest.find('/'));
    if (host.empty()) return std::nullopt;
    return ServiceUrls{(secure ? "https://" : "http://") + host, (secure ? "wss://" : "ws://") + host + "/realtime"};
}

PlayFabManager::PlayFabManager() = default;
PlayFabManager::~PlayFabManager() = default;

void PlayFabManager::setStatus(const std::string& s) {
    status = s;
    log::info("session: " + s);
}

void PlayFabManager::Awake() {
    Instance = this;
    GameManager::Instance().playfabManager = this;
    subscription_ = MatchLink::subscribe([this](std::uint8_t code, const EventPayload& p) { OnEvent(code, p); });
    if (multiplayer) {
        multiplayer->addListener(this);
        listening_ = true;
        link_ = std::make_unique<RoomLink>(*multiplayer);
        multiplayer->setKeepAliveInBackground(0);
    }
}

void PlayFabManager::Start() {
    if (!backend || !multiplayer) {
        setStatus("No connection");
        log::error("session: no backend or multiplayer client was given");
        return;
    }
    PlayFabTitleID = StaticStrings::PlayFabTitleID();
    backend->setTitleId(PlayFabTitleID);
    // A match by name signs in at once; otherwise the sign-in scene does.
    if (!accountsFlow()) signIn();
}

void PlayFabManager::OnDestroy() {
    subscription_.reset();
    link_.reset();
    if (multiplayer && listening_) multiplayer->removeListener(this);
    listening_ = false;
    if (Instance == this) Instance = nullptr;
    GameManager& gm = GameManager::Instance();
    if (gm.playfabManager == this) gm.playfabManager = nullptr;
}

void PlayFabManager::signIn() {
    setStatus("Signing in");
    backend->loginWithCustomId(
        config.customId, true,
        [this](const platform::LoginResult& r) {
            PlayFabId = r.playerId;
            GameManager& gm = GameManager::Instance();
            if (gm.nameMy.empty()) gm.nameMy = config.playerName.empty() ? "Guest" : config.playerName;
            // The opponent reads the name from the record (a guest's record).
            backend->updateUserData({{"PlayerName", gm.nameMy}, {"LoggedType", std::string("Guest")}},
                                    platform::DataPermission::Public, [] {},
                                    [](const platform::BackendError& e) { log::warn("Data updated error " + e.message); });
            GetPhotonToken();
        },
        [this](const platform::BackendError& e) {
            setStatus("Sign-in failed");
            log::error("session: sign-in failed: " + e.code + " " + e.message);
        });
}

void PlayFabManager::GetPhotonToken() {
    backend->getRealtimeToken(
        [this](const platform::ServiceToken& t) {
            OnPhotonAuthenticationSuccess(t.token);
            // Signed in through the sign-in scene: the record opens the menu
            // (a random match's search opens it itself).
            if (accountsFlow() || (invitesFlow() && !config.randomMatch)) getPlayerDataRequest();
        },
        [this](const platform::BackendError& e) {
            setStatus("No connection");
            log::error("session: no realtime token: " + e.code + " " + e.message);
            if (accountsFlow()) signInFailed(texts::noConnection);
        });
}

void PlayFabManager::OnPhotonAuthenticationSuccess(const std::string& token) {
    mp::AuthValues auth;
    auth.userId = PlayFabId;
    auth.addParameter("username", PlayFabId);
    auth.addParameter("Token", token);
    multiplayer->setAuthValues(std::move(auth));
    ConnectToPhoton();
    multiplayer->setNickName(PlayFabId);
    authToken = token;
    connectToChat();
}

void PlayFabManager::ConnectToPhoton() {
    auto urls = serviceUrls(config.serverUrl);
    if (!urls) {
        setStatus("No connection");
        log::error("session: not a server address: " + config.serverUrl);
        return;
    }
    setStatus("Connecting");
    mp::ConnectSettings settings;
    settings.serverUrl = urls->realtime;
    if (!multiplayer->connect(settings)) log::warn("session: connect refused (already connected?)");
}

void PlayFabManager::DisconnecteFromPhoton() { multiplayer->disconnect(); }

void PlayFabManager::onConnectedToMaster() {
    isInMaster = true;
    multiplayer->joinLobby();
    if (OnPhotonConnected) OnPhotonConnected();
    if (!config.roomName.empty()) JoinRoomByName();
    else if (config.randomMatch && !searching) {
        // The balance before the search (and its fee) is the match log's "coins_before".
        searching = true;
        backend->economyOperation(
            "new_account", "{}",
            [this](const platform::EconomyResult& r) {
                if (onBalance) onBalance(r.balance);
                GameManager::Instance().coinsCount = std::int32_t(r.balance);
                openMenuForRandomSearch();
            },
            [this](const platform::BackendError& e) {
                log::warn("session: no balance before the search: " + e.message);
                openMenuForRandomSearch();
            });
    }
}

void PlayFabManager::onJoinedLobby() { isInLobby = true; }

void PlayFabManager::openMenuForRandomSearch() {
    // The search runs through the menu's versus screen, as a table button's
    // would, with the stake of the tier's fee.
    auto open = [this] {
        GameManager& gm = GameManager::Instance();
        for (const auto& t : tableTiers)
            if (t.table == gm.tableNumber) gm.payoutCoins = std::int32_t(t.fee);
        pendingRandomSearch = true;
        SceneManager::loadScene("Menu");
    };
    backend->getTableTiers(
        [this, open](const std::vector<platform::TableTier>& t) {
            tableTiers = t;
            open();
        },
        [open](const platform::BackendError& e) {
            log::warn("no table tiers: " + e.message);
            open();
        });
}

void PlayFabManager::JoinRoomByName() {
    GameManager& gm = GameManager::Instance();
    roomOwner = false;
    gm.roomOwner = false;
    mp::RoomOptions options;
    options.maxPlayers = 2;
    options.isVisible = false;  // a named room is not offered to random matchmaking
    options.customRoomProperties = {{"tbl", mp::Value(gm.tableNumber)}, {"isAvailable", mp::Value(true)}};
    setStatus("Joining room " + config.roomName);
    // Kept through the match while the application is paused.
    multiplayer->setKeepAliveInBackground(StaticStrings::photonDisconnectTimeout);
    multiplayer->joinOrCreateRoom(config.roomName, options);
}

void PlayFabManager::onCreatedRoom() {
    roomOwner = true;
    GameManager::Instance().roomOwner = true;
}

void PlayFabManager::onJoinedRoom() {
    GameManager& gm = GameManager::Instance();
    gm.avatarOpponent = {};
    gm.offlineMode = false;
    setStatus(roomOwner ? "Waiting for an opponent" : "Joined");
    if (searchCancelled_) {
        // The search was cancelled while the room was on its way: nobody waits in it.
        searchCancelled_ = false;
        multiplayer->leaveRoom();
        return;
    }
    if (roomOwner) return;
    // A room joined by name plays at its creator's table tier.
    if (auto room = multiplayer->currentRoom()) {
        auto tbl = room->customProperties.find("tbl");
        if (tbl != room->customProperties.end() && tbl->second.isInteger()) gm.tableNumber = tbl->second.asInt();
    }
    auto others = multiplayer->otherPlayers();
    if (others.size() == 1) opponentFound(others.front(), kJoinerFallbackName);
}

void PlayFabManager::onCreateRoomFailed(mp::ErrorCode code, const std::string& message) {
    setStatus("Cannot create the room");
    log::error("session: create room failed (" + std::to_string(int(code)) + "): " + message);
}

void PlayFabManager::onJoinRoomFailed(mp::ErrorCode code, const std::string& message) {
    if (retryInvitationJoin(code)) return;
    setStatus("Cannot join the room");
    log::error("session: join room failed (" + std::to_string(int(code)) + "): " + message);
    // The friend's room is gone: the versus screen does not wait for it.
    if (ControlAvatars* ca = versusScreen(); ca && !ca->dropped()) ca->playerDisconnected();
}

void PlayFabManager::onPlayerEnteredRoom(const mp::Player& player) {
    if (!roomOwner || opponentActor) return;
    if (ControlAvatars* ca = versusScreen()) ca->hideLongTimeMessage();
    multiplayer->setRoomProperties({{"isAvailable", mp::Value(false)}});
    opponentFound(player, kOwnerFallbackName);
}

void PlayFabManager::opponentFound(const mp::Player& player, const char* fallbackName) {
    opponentActor = player.actorNumber;
    if (link_) link_->setOpponentActor(player.actorNumber);
    setStatus("Opponent found");
    setVersusBackButton(false);
    const std::string fallback = fallbackName;
    const int actor = player.actorNumber;
    std::vector<std::string> keys(std::begin(kOpponentRecordKeys), std::end(kOpponentRecordKeys));
    backend->getUserData(
        player.nickName, keys,
        [this, fallback, actor](const platform::PlayerData& data) {
            if (actor != opponentActor) return;   // that opponent has gone meanwhile
            GameManager& gm = GameManager::Instance();
            const OpponentProfile profile = opponentProfile(data, fallback);
            gm.nameOpponent = profile.name;
            auto chats = data.find("Chats");
            gm.ownedChatsOpponent = chats != data.end() ? chats->second.value : std::string();
            announceMatch();
            ControlAvatars* ca = versusScreen();
            if (!ca) {
                // No versus screen (a match by name): ready at once.
                startGame();
                return;
            }
            if (profile.avatarUrl.empty()) {
                ca->playerRejected = ca->playerRejected || profile.rejected;
                ca->foundPlayer = true;
                return;
            }
            Net::getTexture(profile.avatarUrl, [this, actor](std::optional<Texture> t) {
                if (actor != opponentActor) return;
                GameManager& gm = GameManager::Instance();
                gm.avatarOpponent = t ? Sprite::fromTexture(*t, 32) : Sprite{};
                if (ControlAvatars* screen = versusScreen()) screen->foundPlayer = true;
                setVersusBackButton(false);
            });
        },
        [this, fallback, actor](const platform::BackendError& e) {
            log::warn("Data updated error " + e.message);
            if (actor != opponentActor) return;
            GameManager::Instance().ownedChatsOpponent.clear();
            GameManager::Instance().nameOpponent = fallback;
            if (ControlAvatars* ca = versusScreen()) {
                // Without the opponent's record the screen cannot land: the
                // back button is the way out.
                ca->profileFailed = true;
                setVersusBackButton(true);
                if (ca->cancelGameButton) ca->cancelGameButton->setActive(true);
                return;
            }
            // Without the record a match by name still starts, under the fallback name.
            announceMatch();
            startGame();
        });
}

void PlayFabManager::startGame() {
    const GameManager& gm = GameManager::Instance();
    // Readiness goes only into a room that holds the opponent.
    if (!multiplayer || !multiplayer->inRoom() || multiplayer->playerCount() < 2) {
        log::warn("session: not ready: the room does not hold two players");
        return;
    }
    imReady = true;
    setStatus("Ready");
    MatchLink::send(ev::Ready, formatReady(gm.cueIndex, gm.cueTime), Receivers::All);
}

void PlayFabManager::startGameScene() { SceneManager::loadScene("GameScene"); }

void PlayFabManager::Update() {
    if (backend) backend->service();
    if (social) social->service();
    if (identity) identity->service();
    if (multiplayer) multiplayer->service();
    if (multiplayer) updateReconnect();
    updateChat();
    if (waitForStart_) {
        const GameManager& gm = GameManager::Instance();
        if (opponentReady && imReady && (roomOwner || gm.receivedInitPositions)) {
            waitForStart_ = false;
            opponentReady = false;
            imReady = false;
            rackAsks_ = 0;
            rackAskedAt_ = -1;
            setStatus("Match");
            startGameScene();
        } else if (opponentReady && imReady && !roomOwner) {
            // Both are ready and the owner's table is up: its rack is due.
            if (rackAskedAt_ < 0) rackAskedAt_ = Time::unscaledTime();
            else if (Time::unscaledTime() - rackAskedAt_ > kRackWait) askForRack();
        }
    }
}

void PlayFabManager::askForRack() {
    if (rackAsks_ >= kRackAsks) {
        // The match cannot start here: it ends before the table opens.
        log::error("session: no rack that can be placed after " + std::to_string(rackAsks_) + " requests: leaving the room");
        setStatus(SpawnBallsScript::kNoRackMessage);
        waitForStart_ = false;
        opponentReady = false;
        imReady = false;
        rackAsks_ = 0;
        rackAskedAt_ = -1;
        if (multiplayer && multiplayer->inRoom()) multiplayer->leaveRoom();
        return;
    }
    ++rackAsks_;
    rackAskedAt_ = Time::unscaledTime();
    log::info("session: the rack is asked for again (" + std::to_string(rackAsks_) + ")");
    MatchLink::send(ev::RackRequest, std::int32_t(1), Receivers::Others);
}

void PlayFabManager::OnEvent(std::uint8_t code, const EventPayload& payload) {
    GameManager& gm = GameManager::Instance();
    switch (code) {
        case ev::Ready:
            if (auto* text = std::get_if<std::string>(&payload))
                if (auto ready = parseReady(*text)) {
                    gm.opponentCueIndex = ready->cueIndex;
                    gm.opponentCueTime = ready->cueTime;
                    opponentReady = true;
                    waitForStart_ = true;
                }
            break;
        case ev::Rack:
            // Only the room owner racks; a rack from the other side is not the match's.
            if (roomOwner) {
                log::warn("event 198 from a player who does not own the room: ignored");
                break;
            }
            log::debug("Received 198");
            if (gm.receivedInitPositions) break;   // a rack sent again after one was taken
            {
                const auto* positions = std::get_if<std::vector<Vec3>>(&payload);
                const std::string problem = SpawnBallsScript::rackProblem(positions ? *positions : std::vector<Vec3>{});
                log::debug(positions && !positions->empty() ? "not null pos" : "null pos");
                if (!problem.empty()) {
                    // A table without its balls cannot be played: ask again.
                    log::error("session: the rack received is refused (" + problem + ")");
                    askForRack();
                    break;
                }
                gm.initPositions = *positions;
                gm.receivedInitPositions = true;
            }
            break;
        case ev::RackRequest:
            if (!roomOwner) break;
            if (SpawnBallsScript* spawn = SpawnBallsScript::find()) spawn->sendRack();
            else log::warn("session: the rack was asked for before this table racked");
            break;
        case ev::VersusPaused:
        case ev::VersusResumed:
            // The versus screen's pause bubble; without the screen shown they do nothing.
            if (ControlAvatars* ca = versusScreen()) {
                log::info(code == ev::VersusPaused ? "opponent away on the versus screen" : "opponent back on the versus screen");
                if (code == ev::VersusPaused) ca->opponentPaused();
                else ca->opponentResumed();
            }
            break;
        default:
            break;
    }
}

void PlayFabManager::OnApplicationPause(bool paused) {
    if (multiplayer) multiplayer->setPaused(paused);
}

void PlayFabManager::onPlayerLeftRoom(const mp::Player& player) {
    if (player.actorNumber != opponentActor) return;
    GameManager& gm = GameManager::Instance();
    gm.opponentDisconnected = true;
    // Readiness belongs to the match with this opponent.
    if (!gm.cueController) {
        opponentReady = imReady = waitForStart_ = false;
        if (ControlAvatars* ca = versusScreen()) {
            // Landed: the notice, the room is left, the screen closes. Not yet:
            // the reel lands (even without the opponent's record) and drops the match.
            if (gm.readyToAnimateCoins) {
                if (!ca->dropped()) ca->playerDisconnected();
            } else {
                ca->playerRejected = true;
                ca->foundPlayer = true;
            }
            ca->hideMessageBubble();
            opponentActor = 0;
            return;
        }
        if (searching) cancelSearch();
    }
    if (gm.cueController) opponentLeftDuringMatch();
}

void PlayFabManager::opponentLeftDuringMatch() {
    GameManager& gm = GameManager::Instance();
    CueController& cue = *gm.cueController;
    const bool decided = cue.matchDecided();
    cue.HideAllControllers();
    gm.playerDisconnected = true;
    multiplayer->leaveRoom();
    cue.opponentLeftRoom();
    if (!decided && onMatchLeft) onMatchLeft(true, "opponent left");
}

void PlayFabManager::leaveMatch() {
    matchLostByLeaving("left the match");
    if (multiplayer->inRoom()) multiplayer->leaveRoom();
}

void PlayFabManager::matchLostByLeaving(const std::string& reason) {
    GameManager& gm = GameManager::Instance();
    if (!gm.cueController) return;
    const bool decided = gm.cueController->matchDecided();
    gm.cueController->leftMatch();
    if (!decided && onMatchLeft) onMatchLeft(false, reason);
}

void PlayFabManager::onLeftRoom() {
    searching = false;
    roomOwner = false;
    opponentActor = 0;
    if (link_) link_->setOpponentActor(0);
    GameManager& gm = GameManager::Instance();
    gm.roomOwner = false;
    const bool departed = gm.opponentDisconnected;
    gm.resetAllData();
    // A table whose match a departure has decided stays decided: its clocks
    // stay stopped and its panel keeps the opponent's departure.
    if (gm.cueController && gm.cueController->matchDecided()) {
        gm.stopTimer = true;
        gm.opponentDisconnected = departed;
    }
}

void PlayFabManager::onDisconnected(mp::DisconnectCause cause, const std::string& detail) {
    isInMaster = false;
    isInLobby = false;
    log::warn(std::string("session: disconnected: ") + causeName(cause) + (detail.empty() ? "" : " (" + detail + ")"));
    if (reconnect_.active()) return;  // a try that did not reach the server: the schedule tries again
    GameManager& gm = GameManager::Instance();
    if (gm.cueController && !gm.cueController->matchDecided() && multiplayer->canResumeRoom()) {
        log::info("session: the connection was lost at the table: taking the seat back");
        reconnect_.start(wallSeconds(), reconnectNotBefore);
        gm.cueController->connectionLost();
        setStatus("Reconnecting");
        return;
    }
    connectionGone(cause, detail);
}

double PlayFabManager::wallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void PlayFabManager::updateReconnect() {
    // The seat is worth keeping while a match is under way at the table.
    {
        const GameManager& gm = GameManager::Instance();
        const bool atTable = gm.cueController && !gm.cueController->matchDecided() && !gm.offlineMode;
        if (multiplayer->state() == mp::ClientState::Joined && multiplayer->seatHeld() != atTable)
            multiplayer->holdSeat(atTable);
    }
    if (cutDue_) {
        cutDue_ = false;
        reconnectNotBefore = wallSeconds() + cutSeconds;
        log::info("session: cutting the connection for " + std::to_string(cutSeconds) + " s");
        multiplayer->cutConnection();
    }
    if (!reconnect_.active() || multiplayer->state() != mp::ClientState::Disconnected) return;  // or a try under way
    if (!multiplayer->canResumeRoom()) {
        reconnect_.stop();
        log::warn("session: the seat was not taken back in time");
        connectionGone(mp::DisconnectCause::ClientTimeout, "the seat's keep window passed");
        return;
    }
    const double now = wallSeconds();
    if (!reconnect_.due(now)) return;
    reconnect_.attempted(now);
    log::info("session: reconnecting (try " + std::to_string(reconnect_.attempts()) + ")");
    multiplayer->resumeRoom();
}

void PlayFabManager::shotObserved() {
    if (cutAtShot > 0 && ++shotsSeen_ == cutAtShot) cutDue_ = true;
}

void PlayFabManager::onRoomResumed() {
    reconnect_.stop();
    isInMaster = true;
    log::info("session: resumed: back in the room");
    setStatus("Match");
    if (GameManager::Instance().cueController) GameManager::Instance().cueController->connectionBack();
}

void PlayFabManager::onResumeFailed(mp::ErrorCode code, const std::string& message) {
    reconnect_.stop();
    log::warn("session: the seat was not given back (" + std::to_string(int(code)) + "): " + message);
    // A room closed under the seat (its server lost) comes with how the
    // server settled the match: the player is told that, not only that the
    // connection was lost.
    connectionGone(mp::DisconnectCause::DisconnectByServerLogic, message,
                   code == mp::ErrorCode::RoomClosed ? message : std::string());
}

void PlayFabManager::onPlayerAway(const mp::Player& player, int keptForMs) {
    if (player.actorNumber != opponentActor) return;
    log::info("session: the opponent's connection is lost; its seat waits");
    GameManager& gm = GameManager::Instance();
    if (gm.cueController) gm.cueController->opponentPaused((keptForMs + 999) / 1000);
    else if (ControlAvatars* ca = versusScreen()) ca->opponentPaused();
}

void PlayFabManager::onPlayerBack(const mp::Player& player) {
    if (player.actorNumber != opponentActor) return;
    log::info("session: the opponent is back");
    GameManager& gm = GameManager::Instance();
    if (gm.cueController) gm.cueController->opponentResumed();
    else if (ControlAvatars* ca = versusScreen()) ca->opponentResumed();
}

void PlayFabManager::connectionGone(mp::DisconnectCause cause, const std::string& detail,
                                    const std::string& playerNote) {
    (void)detail;
    const GameManager& gm = GameManager::Instance();
    const bool decidedBefore = gm.cueController && gm.cueController->matchDecided();
    // A device that loses the room during a match has left it: the opponent
    // is made the winner over there, so it lost here.
    matchLostByLeaving(std::string("connection lost: ") + causeName(cause));
    setStatus("Disconnected");
    searching = false;
    opponentReady = imReady = waitForStart_ = false;
    if (cause == mp::DisconnectCause::DisconnectByClientLogic) return;   // asked for (sign-out, the disconnect button)
    // No screen waits for a room that is gone: the versus screen closes and
    // the no-connection dialog says what happened.
    if (ControlAvatars* ca = versusScreen()) ca->close();
    if (!decidedBefore || !playerNote.empty())
        if (ConnectionLostController* dialog = gm.connectionLost)
            dialog->showDialog(playerNote.empty() ? std::string(kNoConnectionText) : playerNote);
}

}  // namespace eb::game
