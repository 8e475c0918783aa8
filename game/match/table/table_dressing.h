#pragma once
// Three small behaviours that dress the table scene: the cloth artwork of the
// table tier (SetTableTexture), the camera zoom that fits the table's width
// to any screen shape (CameraAdjustSize), and an icon that stays upright
// whatever its parent does (lockHandRotation).
#include <vector>

#include "platform/engine.h"

namespace eb::game {

class SetTableTexture : public Behaviour {
public:
    GameObject* downside = nullptr;  // the table's under-layer
    std::vector<Sprite> sprites;     // one cloth picture per table tier

    void Start() override;
    // The picture of a tier: offline tier 0; a tier beyond the pictures takes the last one.
    const Sprite* spriteForTier(int tier) const;
};

class CameraAdjustSize : public Behaviour {
public:
    float widthToBeSeen = 14.2f;

    void Start() override;
    static float orthographicSizeFor(float widthToBeSeen, int screenWidth, int screenHeight);
    static constexpr int kQualityLevel = 5;
};

class lockHandRotation : public Behaviour {
public:
    void Update() override;
    void LateUpdate() override;
};

}  // namespace eb::game
