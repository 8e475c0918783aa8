#include "game/session/connection_lost_controller.h"

#include "game/match/state/game_manager.h"
#include "platform/ui_builder.h"

namespace eb::game {

void ConnectionLostController::Awake() {
    dontDestroyOnLoad(gameObject());
    GameManager::Instance().connectionLost = this;
}

void ConnectionLostController::Start() {
    if (Application::internetReachability() == Reachability::NotReachable) {
        log::info("Start show dialog");
        showDialog();
    }
}

void ConnectionLostController::OnDestroy() {
    GameManager& gm = GameManager::Instance();
    if (gm.connectionLost == this) gm.connectionLost = nullptr;
    if (canvas) eb::destroy(*canvas);
    canvas = nullptr;
}

void ConnectionLostController::showDialog(const std::string& message) {
    if (!canvas) return;
    log::info("the no-connection dialog is shown");
    if (text) text->text = message;
    canvas->setActive(true);
}

void ConnectionLostController::hideDialog() {
    if (canvas) canvas->setActive(false);
}

void ConnectionLostController::closeApp() { Application::quit(); }

void ConnectionLostController::backToMenu() {
    hideDialog();
    SceneManager::loadScene("Menu");
}

void ConnectionLostController::destroy() { eb::destroy(gameObject()); }

ConnectionLostController& ConnectionLostController::ensure(Engine& e) {
    if (ConnectionLostController* c = GameManager::Instance().connectionLost) return *c;
    GameObject& holder = e.createObject("ConnectionLostController");
    holder.setActive(false);   // Awake once the dialog is there
    auto& controller = holder.addComponent<ConnectionLostController>();
    ConnectionLostController* self = &controller;
    GameObject& dialog = ui::dialog(e, "NoConnectionDialog", kNoConnectionTitle,
                                    {{"NoConnectionMenuButton", "Menu", Color::rgb(43, 182, 115), [self] { self->backToMenu(); }},
                                     {"NoConnectionQuitButton", "Quit", Color::rgb(190, 60, 60), [self] { self->closeApp(); }}},
                                    [self] { self->backToMenu(); }, 40);
    dontDestroyOnLoad(dialog);
    for (Transform* c : dialog.transform().children()) {
        if (c->gameObject().name() != "Panel") continue;
        GameObject& panel = c->gameObject();
        if (auto* rt = panel.getComponent<RectTransform>()) rt->sizeDelta.y = 300;
        GameObject& body = ui::node(e, "NoConnectionText", panel, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 20}, {600, 70});
        controller.text =
            &ui::label(e, body, "Text", kNoConnectionText, 24, Color::rgb(236, 240, 246), TextAlign::Center, false);
    }
    controller.canvas = &dialog;
    holder.setActive(true);
    return controller;
}

}  // namespace eb::game
