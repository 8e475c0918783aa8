#pragma once
// Messages of the realtime rooms service. A WebSocket binary frame carries one
// or more messages back to back; each is a msgpack array whose first element is
// the message type. Properties are msgpack maps of values (value_codec.h); an
// event payload travels as msgpack bin holding one encoded value, so the server
// forwards it without decoding it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/value.h"

namespace eb::proto {

inline constexpr const char* kRealtimePath = "/realtime";
inline constexpr size_t kMaxFrameBytes = 64 * 1024;  // largest frame a client may send
inline constexpr int kMaxEventCode = 199;            // 200 and above are reserved by the service

enum class MsgType : uint8_t {
    // client to server
    Auth = 1,
    Ping = 2,
    JoinLobby = 3,
    JoinRandom = 4,
    CreateRoom = 5,
    JoinRoom = 6,
    JoinOrCreate = 7,
    LeaveRoom = 8,
    SetRoomProps = 9,
    RaiseEvent = 10,
    Pause = 11,
    Resume = 12,
    ResumeSeat = 13,  // back into the seat a lost connection left, with the seat's token
    HoldSeat = 14,    // whether a lost connection keeps this client's seat in its room (off at every join)
    // server to client
    AuthOk = 64,
    Pong = 65,
    JoinedLobby = 66,
    OpFailed = 67,
    Joined = 68,
    PlayerEntered = 69,
    PlayerLeft = 70,
    LeftRoom = 71,
    RoomPropsChanged = 72,
    Event = 73,
    Error = 74,
    ShuttingDown = 75,
    SeatKept = 76,    // the token of the seat the service keeps for this player when its connection is lost
    Resumed = 77,     // back in the seat; the messages missed follow, then a new SeatKept
    PlayerAway = 78,  // another player's connection is lost: its seat is kept for a while
    PlayerBack = 79,  // that player is back in its seat
    Redirect = 80,    // the room is served by another node: connect there and ask again
};

enum class ErrorCode : int16_t {
    Ok = 0,
    InvalidAuthentication = 1,
    TokenExpired = 2,
    NotAuthenticated = 3,
    MalformedMessage = 4,
    Flood = 5,
    RoomNotFound = 6,
    RoomFull = 7,
    RoomClosed = 8,
    RoomExists = 9,
    NoMatchFound = 10,
    NotInRoom = 11,
    AlreadyInRoom = 12,
    InvalidArgument = 13,
    ServerFull = 14,
    NotMaster = 15,  // only the room's master may change or close the room
    NotInvited = 16, // a private room of two players admits only those two
    ResumeRefused = 17, // no kept seat of this player answers to that room and token
    // (a resume into a room lost with its server node is answered RoomClosed,
    // with a text for the player saying how its match was settled)
};
const char* toString(ErrorCode c);

// Close codes of the WebSocket connection (with a reason text).
namespace close_code {
inline constexpr uint16_t Normal = 1000;
inline constexpr uint16_t GoingAway = 1001;       // server shutting down
inline constexpr uint16_t TooBig = 1009;          // frame over kMaxFrameBytes
inline constexpr uint16_t InvalidAuthentication = 4001;
inline constexpr uint16_t TokenExpired = 4002;
inline constexpr uint16_t NotAuthenticated = 4003;  // a request before Auth
inline constexpr uint16_t Malformed = 4004;
inline constexpr uint16_t Flood = 4005;
inline constexpr uint16_t KeepAliveTimeout = 4006;  // paused longer than the keep-alive time
inline constexpr uint16_t IdleTimeout = 4007;       // nothing received for the idle time-out
inline constexpr uint16_t AuthTimeout = 4008;
inline constexpr uint16_t Replaced = 4009;          // the same user connected again
inline constexpr uint16_t ServerFull = 4010;
inline constexpr uint16_t ServerSilent = 4011;      // sent by a client that heard nothing from the server for too long
}  // namespace close_code

enum class Receivers : uint8_t { All = 0, Others = 1 };
enum class LeaveReason : uint8_t { Left = 0, Disconnected = 1, TimedOut = 2 };

struct PlayerInfo {
    int32_t actor = 0;
    std::string userId;
    std::string nickname;
    bool operator==(const PlayerInfo&) const = default;
};

struct RoomOptions {
    int maxPlayers = 2;   // 0 means the server's limit
    bool isVisible = true;
    bool isOpen = true;
    mp::Properties props;
    std::vector<std::string> lobbyProps;  // keys visible in the lobby (random join filters on these)
    bool operator==(const RoomOptions&) const = default;
};

struct RoomState {
    std::string name;
    int maxPlayers = 2;
    bool isOpen = true;
    bool isVisible = true;
    mp::Properties props;
    std::vector<std::string> lobbyProps;
    std::vector<PlayerInfo> players;
    int32_t masterActor = 0;
    bool operator==(const RoomState&) const = default;
};

// Client to server.
struct Auth { std::string userId, nickname, appVersion; std::vector<std::pair<std::string, std::string>> params; };
// received: in a room, how many of the room's messages (events, players
// entering, leaving, away and back, property changes) this client has read
// since it joined; -1 outside a room. The service then keeps only the later
// ones for a resume.
struct Ping { int64_t clientTimeMs = 0; int64_t received = -1; };
struct JoinLobby {};
// A random join; with createIfNone, a search that finds no room creates one
// with these options in the same step, so two players who search at the same
// moment meet instead of each waiting in a room of their own.
struct JoinRandom { mp::Properties expected; std::optional<RoomOptions> createIfNone = std::nullopt; };
struct CreateRoom { std::string name; RoomOptions options; };
struct JoinRoom { std::string name; };
struct JoinOrCreate { std::string name; RoomOptions options; };
struct LeaveRoom {};
struct SetRoomProps { mp::Properties props; int8_t open = -1, visible = -1; };  // -1 leaves it as it is
struct RaiseEvent { uint8_t code = 0; Receivers receivers = Receivers::All; std::string_view payload; };
struct Pause { uint32_t keepAliveMs = 0; };
struct Resume {};
// Back into the seat of `room` kept since the connection was lost; received
// as in Ping.
struct ResumeSeat { std::string room, token; int64_t received = 0; };
// A client that asked for kept seats turns keeping on while its seat is
// worth keeping (a match under way at the table) and off again.
struct HoldSeat { bool on = false; };

using ClientMessage = std::variant<Auth, Ping, JoinLobby, JoinRandom, CreateRoom, JoinRoom, JoinOrCreate, LeaveRoom,
                                   SetRoomProps, RaiseEvent, Pause, Resume, ResumeSeat, HoldSeat>;

// Server to client.
struct AuthOk { int32_t playersOnline = 0, rooms = 0; uint32_t idleTimeoutMs = 0; int64_t serverTimeMs = 0; };
// raised: in a room, how many events of this client the service has read
// since it joined (-1 outside a room); the client then keeps only the later
// ones to send again after a resume.
struct Pong { int64_t clientTimeMs = 0, serverTimeMs = 0; int32_t playersOnline = 0, rooms = 0; int64_t raised = -1; };
struct JoinedLobby { int32_t playersOnline = 0, rooms = 0; };
struct OpFailed { MsgType op = MsgType::JoinRoom; ErrorCode code = ErrorCode::Ok; std::string message; };
struct Joined { RoomState room; int32_t actor = 0; bool created = false; };
struct PlayerEntered { PlayerInfo player; };
struct PlayerLeft { int32_t actor = 0; LeaveReason reason = LeaveReason::Left; int32_t masterActor = 0; };
struct LeftRoom {};
struct RoomPropsChanged { mp::Properties props; int8_t open = -1, visible = -1; int32_t byActor = 0; };
struct Event { uint8_t code = 0; int32_t sender = 0; std::string payload; };
struct Error { ErrorCode code = ErrorCode::Ok; std::string message; };
struct ShuttingDown { std::string message; };
// Sent after Joined and after Resumed to a client that asked for kept seats
// (the Auth parameter "resume"): when its connection is lost the seat waits
// windowMs for it, and ResumeSeat with this token takes it back once.
struct SeatKept { std::string token; uint32_t windowMs = 0; };
// The room as it is now; raised: how many of this client's events the
// service had read (the client sends the later ones again).
struct Resumed { RoomState room; int32_t actor = 0; int64_t raised = 0; };
struct PlayerAway { int32_t actor = 0; uint32_t windowMs = 0; };
struct PlayerBack { int32_t actor = 0; };
// The answer to a join when the room is hosted by another node of the
// cluster: the client connects to url (the same sign-in) and asks there for
// the room by name (JoinOrCreate again, with its options; JoinRoom for the
// others), where a seat is held for it for a few seconds.
struct Redirect { MsgType op = MsgType::JoinRoom; std::string room, url; };

using ServerMessage = std::variant<AuthOk, Pong, JoinedLobby, OpFailed, Joined, PlayerEntered, PlayerLeft, LeftRoom,
                                   RoomPropsChanged, Event, Error, ShuttingDown, SeatKept, Resumed, PlayerAway,
                                   PlayerBack, Redirect>;

// Appends the message to out.
void encode(const ClientMessage& m, std::string& out);
void encode(const ServerMessage& m, std::string& out);
// The server's event message, built straight from the sender's payload bytes.
void encodeEvent(uint8_t code, int32_t sender, std::string_view payload, std::string& out);

// Decodes every message of a frame. RaiseEvent payloads view the frame's
// bytes. Returns false (and the reason) on any malformed message; messages
// before it are kept in out.
bool decodeClientFrame(std::string_view frame, std::vector<ClientMessage>& out, std::string& error);
bool decodeServerFrame(std::string_view frame, std::vector<ServerMessage>& out, std::string& error);

}  // namespace eb::proto
