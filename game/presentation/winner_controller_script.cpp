#include "game/presentation/winner_controller_script.h"

#include "game/link/event_codes.h"
#include "game/match/state/game_manager.h"
#include "game/match/state/static_strings.h"

namespace eb::game {

namespace {

void setText(GameObject* bubble, const std::string& text) {
    if (!bubble) return;
    if (auto* t = bubble->getComponentInChildren<UIText>(true)) t->text = text;
    else if (auto* w = bubble->getComponentInChildren<TextRenderer>(true)) w->text = text;
}

std::string textOf(const GameObject* bubble) {
    if (!bubble) return {};
    if (auto* t = bubble->getComponentInChildren<UIText>(true)) return t->text;
    if (auto* w = bubble->getComponentInChildren<TextRenderer>(true)) return w->text;
    return {};
}

}  // namespace

std::string WinnerControllerScript::oppoBubbleText() const { return textOf(oppoMessageBubble); }

void WinnerControllerScript::showOppoBubble(const std::string& text) {
    if (oppoMessageBubble) oppoMessageBubble->setActive(true);
    setText(oppoMessageBubble, text);
}

void WinnerControllerScript::OnEvent(std::uint8_t code, const EventPayload& payload) {
    const GameManager& gm = GameManager::Instance();
    switch (code) {
        case ev::QuickChat:
            if (auto* text = std::get_if<std::string>(&payload)) {
                showOppoBubble(*text);
                if (isGameScene) {
                    cancelInvoke("hideOppoMessageBubble");
                    invoke("hideOppoMessageBubble", kBubbleSeconds, [this] {
                        if (oppoMessageBubble) oppoMessageBubble->setActive(false);
                    });
                }
            }
            break;
        case ev::LeftForMenu:
            if (rematchButton) rematchButton->setActive(false);
            showOppoBubble(StaticStrings::cantPlayRightNow);
            break;
        case ev::Rematch:
            if (sentRematch) {
                startRematch();
            } else {
                rematchRequest = true;
                if (gm.payoutCoins <= gm.coinsCount) showOppoBubble(StaticStrings::IWantPlayAgain);
            }
            break;
        default:
            break;
    }
}

void WinnerControllerScript::startRematch() {
    GameManager::Instance().resetAllData();
    SceneManager::loadScene("GameScene");
    removeOnEventCall();
}

}  // namespace eb::game
