#include "game/match/table/table_dressing.h"

#include <algorithm>

#include "game/match/state/game_manager.h"

namespace eb::game {

const Sprite* SetTableTexture::spriteForTier(int tier) const {
    if (sprites.empty()) return nullptr;
    if (tier < 0 || std::size_t(tier) >= sprites.size()) {
        log::warn("no cloth for table tier " + std::to_string(tier) + ": the nearest one is used");
        tier = std::clamp(tier, 0, int(sprites.size()) - 1);
    }
    return &sprites[std::size_t(tier)];
}

void SetTableTexture::Start() {
    const GameManager& gm = GameManager::Instance();
    const Sprite* sprite = spriteForTier(gm.offlineMode ? 0 : gm.tableNumber);
    if (!sprite) return;
    if (auto* own = gameObject().getComponent<SpriteRenderer>()) own->sprite = *sprite;
    if (downside)
        if (auto* under = downside->getComponent<SpriteRenderer>()) under->sprite = *sprite;
}

float CameraAdjustSize::orthographicSizeFor(float width, int screenWidth, int screenHeight) {
    if (screenWidth <= 0 || screenHeight <= 0) return width * 0.54f * (720.0f / 1280.0f);
    return width * float(screenHeight) / float(screenWidth) * 0.54f;
}

void CameraAdjustSize::Start() {
    Camera* camera = gameObject().getComponent<Camera>();
    if (!camera) camera = Camera::main();
    if (!camera) return;
    camera->orthographicSize = orthographicSizeFor(widthToBeSeen, Screen::width(), Screen::height());
    // Graphics quality 5 of the phone build: the desktop renderer has a single level.
}

void lockHandRotation::Update() { transform().setRotation(Quat::identity()); }
void lockHandRotation::LateUpdate() { transform().setRotation(Quat::identity()); }

}  // namespace eb::game
