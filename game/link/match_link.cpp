#include "game/link/match_link.h"

#include <algorithm>
#include <utility>

#include "game/link/event_codes.h"
#include "platform/engine.h"

namespace eb::game {

namespace {

struct State {
    MatchLink::Sink sink;
    MatchLink::Flush flush;
    std::vector<std::pair<std::uint64_t, MatchLink::Handler>> handlers;
    std::uint64_t nextId = 1;
};

State& state() {
    static State s;
    return s;
}

bool flushesAtOnce(std::uint8_t code) {
    return code == ev::VersusPaused || code == ev::VersusResumed || code == ev::TablePaused ||
           code == ev::TableResumed;
}

}  // namespace

void MatchLink::send(std::uint8_t code, EventPayload payload, Receivers receivers) {
    const ev::EventSpec* spec = ev::findEvent(code);
    if (!spec) {
        log::warn("match event " + std::to_string(code) + " is not a match event: not sent");
        return;
    }
    if (spec->receivers != receivers) {
        log::warn("match event " + std::to_string(code) + " goes to " +
                  (spec->receivers == Receivers::All ? "all" : "the others") + ", not as asked");
        receivers = spec->receivers;
    }
    State& s = state();
    if (s.sink) s.sink(MatchEvent{code, std::move(payload), receivers});
    if (flushesAtOnce(code)) flush();
}

void MatchLink::flush() {
    if (auto& f = state().flush) f();
}

MatchLink::Sink MatchLink::setSink(Sink sink) { return std::exchange(state().sink, std::move(sink)); }
MatchLink::Flush MatchLink::setFlush(Flush flush) { return std::exchange(state().flush, std::move(flush)); }

MatchLink::Subscription& MatchLink::Subscription::operator=(Subscription&& o) noexcept {
    if (this != &o) {
        reset();
        id_ = std::exchange(o.id_, 0);
    }
    return *this;
}

void MatchLink::Subscription::reset() {
    if (!id_) return;
    auto& hs = state().handlers;
    hs.erase(std::remove_if(hs.begin(), hs.end(), [this](const auto& h) { return h.first == id_; }), hs.end());
    id_ = 0;
}

MatchLink::Subscription MatchLink::subscribe(Handler handler) {
    State& s = state();
    const std::uint64_t id = s.nextId++;
    s.handlers.emplace_back(id, std::move(handler));
    return Subscription(id);
}

void MatchLink::deliver(std::uint8_t code, const EventPayload& payload) {
    // Walk a copy of the ids: handlers may subscribe or unsubscribe meanwhile.
    std::vector<std::uint64_t> ids;
    for (const auto& h : state().handlers) ids.push_back(h.first);
    for (std::uint64_t id : ids) {
        auto& hs = state().handlers;
        auto it = std::find_if(hs.begin(), hs.end(), [id](const auto& h) { return h.first == id; });
        if (it == hs.end()) continue;
        Handler call = it->second;  // the handler may unsubscribe itself while it runs
        call(code, payload);
    }
}

int MatchLink::handlerCount() { return int(state().handlers.size()); }

}  // namespace eb::game
