#include "game/match/cue/cue_hide_set_color.h"

namespace eb::game {

void CueHideSetColor::Start() {
    Camera* camera = Camera::main();
    if (!camera) return;
    Color c = camera->backgroundColor;
    c.a = 1;
    if (auto* sprite = gameObject().getComponent<SpriteRenderer>()) sprite->color = c;
}

}  // namespace eb::game
