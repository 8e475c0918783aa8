#pragma once
// The match events of an online match, as the game's code sees them.
//
// An event is a code (0..199), one payload value and a receiver set; it is
// always sent reliably. Callers test GameManager::offlineMode first, as every
// sender of the match does (the pause events excepted, which go nowhere
// offline). send() hands the event to the installed sink: none by default, so
// the event goes nowhere; the room link (room_link.h) installs the one that
// raises it in the room, tests install one that records the events.
//
// Receiving: handlers subscribe for as long as their object lives; the room
// link delivers each event that passed its checks (the sender is the
// opponent, the payload fits the code) to every subscribed handler, in the
// order they subscribed, on the main thread. Each handler ignores the codes
// it does not handle.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/math.h"

namespace eb::game {

enum class Receivers { All, Others };

// none | int | bool | text | vector | rotation | vector array (snapshots, racks)
using EventPayload = std::variant<std::monostate, std::int32_t, bool, std::string, Vec3, Quat, std::vector<Vec3>>;

struct MatchEvent {
    std::uint8_t code = 0;
    EventPayload payload;
    Receivers receivers = Receivers::All;
};

class MatchLink {
public:
    using Sink = std::function<void(const MatchEvent&)>;
    using Flush = std::function<void()>;
    using Handler = std::function<void(std::uint8_t code, const EventPayload& payload)>;

    // Sends an event. A code of the event table goes to the table's receiver
    // set (a different one given here is logged and overridden); an unknown
    // code is logged and not sent. The pause events (141, 142, 151, 152)
    // flush the outgoing queue at once, so that they leave before the
    // application is suspended.
    static void send(std::uint8_t code, EventPayload payload = {}, Receivers receivers = Receivers::All);
    static void flush();
    // Installs the sink / the flush (an empty function removes it). Returns the previous one.
    static Sink setSink(Sink sink);
    static Flush setFlush(Flush flush);

    // A handler's subscription; unsubscribes when reset or destroyed.
    class Subscription {
    public:
        Subscription() = default;
        ~Subscription() { reset(); }
        Subscription(Subscription&& o) noexcept : id_(o.id_) { o.id_ = 0; }
        Subscription& operator=(Subscription&& o) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        void reset();
        bool active() const { return id_ != 0; }

    private:
        friend class MatchLink;
        explicit Subscription(std::uint64_t id) : id_(id) {}
        std::uint64_t id_ = 0;
    };
    [[nodiscard]] static Subscription subscribe(Handler handler);
    // Hands an accepted event to every subscribed handler. A handler that
    // unsubscribes during the delivery is not called again; one that
    // subscribes during it gets the next event.
    static void deliver(std::uint8_t code, const EventPayload& payload);
    static int handlerCount();
};

}  // namespace eb::game
