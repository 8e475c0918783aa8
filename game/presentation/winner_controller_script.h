#pragma once
// WinnerControllerScript: the quick chat of the table scene (isGameScene
// true) and the result screen (isGameScene false). This is its entry point
// for match events, subscribed from its creation until removeOnEventCall or
// its destruction: a phrase in the opponent's bubble (193), the opponent
// left for the menu (194), the rematch handshake (195). The screens that
// own these objects are built by the result-screen and chat code.
#include <cstdint>
#include <functional>
#include <string>

#include "game/link/match_link.h"
#include "platform/engine.h"

namespace eb::game {

class WinnerControllerScript : public Behaviour {
public:
    bool isGameScene = false;
    GameObject* oppoMessageBubble = nullptr;   // its first child holds the text
    GameObject* rematchButton = nullptr;
    bool rematchRequest = false;               // the opponent asked for a rematch
    bool sentRematch = false;                  // this player asked for one

    void OnDestroy() override { removeOnEventCall(); }

    void OnEvent(std::uint8_t code, const EventPayload& payload);
    void removeOnEventCall() { subscription_.reset(); }
    // The rematch: the match state is reset and the table scene loads again
    // in the same room (the owner breaks again).
    void startRematch();

    // What the opponent's bubble shows now.
    std::string oppoBubbleText() const;

    static constexpr float kBubbleSeconds = 6.0f;

private:
    void showOppoBubble(const std::string& text);
    MatchLink::Subscription subscription_ =
        MatchLink::subscribe([this](std::uint8_t code, const EventPayload& payload) { OnEvent(code, payload); });
};

}  // namespace eb::game
