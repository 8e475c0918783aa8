#include "game/presentation/you_win_message_change_sprite.h"

#include "game/match/state/game_manager.h"

namespace eb::game {

void YouWinMessageChangeSprite::changeSprite() {
    if (image && other.valid()) image->sprite = other;
    if (title && !otherTitle.empty()) {
        title->text = otherTitle;
        title->color = otherTitleColor;
    }
    if (caption) caption->color = otherTitleColor;
}

void YouWinMessageChangeSprite::setCaption(const std::string& text) {
    if (caption) caption->text = text;
}

void YouWinMessageChangeSprite::loadWinnerScene() {
    GameManager& gm = GameManager::Instance();
    if (!gm.offlineMode) {
        SceneManager::loadScene("WinnerScene");
        return;
    }
    // The backend manager's own room-owner flag is cleared by the session
    // layer when it is there; the match state is cleared here.
    gm.roomOwner = false;
    gm.resetAllData();
    SceneManager::loadScene("Menu");
}

}  // namespace eb::game
