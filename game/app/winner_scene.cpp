#include "game/app/winner_scene.h"

#include "game/match/state/game_manager.h"
#include "game/presentation/quick_chat_builder.h"
#include "game/presentation/winner_controller_script.h"
#include "platform/back_key.h"
#include "platform/ui_builder.h"

namespace eb::game {

namespace {

const Color kBack = Color::rgb(16, 44, 36);
const Color kCard = Color::rgb(24, 62, 50);
const Color kGold = Color::rgb(255, 214, 92);
const Color kText{1, 1, 1, 1};
const Color kMuted = Color::rgb(176, 206, 190);

// The winner's mark: it appears and pulses while the state plays.
AnimationClip winnerClip() {
    AnimationClip clip;
    clip.name = WinnerControllerScript::kWinnerAnimation;
    clip.duration = 1.2f;
    clip.loop = true;
    AnimationTrack on;
    on.targetPath = "WinnerMark";
    on.property = AnimProperty::Active;
    on.keys = {{0, {1, 0, 0, 0}}, {1.2f, {1, 0, 0, 0}}};
    AnimationTrack pulse;
    pulse.targetPath = "WinnerMark";
    pulse.property = AnimProperty::LocalScale;
    pulse.keys = {{0, {1, 1, 1, 0}}, {0.6f, {1.12f, 1.12f, 1, 0}, Ease::InOutQuad}, {1.2f, {1, 1, 1, 0}, Ease::InOutQuad}};
    clip.tracks = {on, pulse};
    return clip;
}

// One player's block: the picture in a ring, the name, the winner's mark.
GameObject& playerBlock(Engine& e, GameObject& root, const std::string& name, float x, UIImage** picture,
                        UIText** nameText) {
    GameObject& block = ui::node(e, name, root, {x, 0.56f}, {0.5f, 0.5f}, {0, 0}, {300, 300});
    GameObject& mark = ui::node(e, "WinnerMark", block, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 40}, {212, 212});
    ui::image(mark, kGold, 0, true);
    GameObject& markText = ui::node(e, "WinnerLabel", mark, {0.5f, 0}, {0.5f, 1}, {0, -6}, {200, 40});
    ui::label(e, markText, "Text", "WINNER", 26, kGold, TextAlign::Center, true);
    mark.setActive(false);
    GameObject& ring = ui::node(e, "Ring", block, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 40}, {190, 190});
    ui::image(ring, Color::rgb(10, 28, 22), 0, true);
    GameObject& avatar = ui::node(e, "Avatar", ring, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {172, 172});
    *picture = &ui::image(avatar, Color::rgb(236, 240, 248), 0, true);
    // A figure stands in for a picture until one is loaded.
    GameObject& head = ui::node(e, "Head", avatar, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 22}, {58, 58});
    ui::image(head, Color::rgb(120, 134, 160), 0, true);
    GameObject& body = ui::node(e, "Body", avatar, {0.5f, 0}, {0.5f, 0}, {0, 14}, {100, 52});
    ui::image(body, Color::rgb(120, 134, 160), 26);
    GameObject& label = ui::node(e, "Name", block, {0.5f, 0}, {0.5f, 0}, {0, -34}, {300, 50});
    *nameText = &ui::label(e, label, "Text", "", 32, kText, TextAlign::Center, true);
    block.addComponent<Animator>().addClip(winnerClip());
    return block;
}

GameObject& button(Engine& e, GameObject& root, const std::string& name, const std::string& text, Vec2 anchor, Vec2 pos,
                   Vec2 size, Color color, std::function<void()> action) {
    GameObject& b = ui::node(e, name, root, anchor, {0.5f, 0}, pos, size);
    auto& img = b.addComponent<UIImage>();
    img.color = color;
    img.cornerRadius = 24;
    ui::label(e, b, "Text", text, 30, kText, TextAlign::Center, true);
    b.addComponent<UIButton>().addListener(std::move(action));
    return b;
}

}  // namespace

void buildWinnerScene(Engine& e) {
    GameObject& cameraObject = e.createObject("Main Camera");
    cameraObject.addComponent<Camera>().backgroundColor = kBack;

    GameObject& canvasObject = e.createObject("WinnerCanvas");
    canvasObject.addComponent<Canvas>().sortOrder = 1;
    GameObject& backdrop = e.createObject("Backdrop", &canvasObject.transform());
    backdrop.addComponent<RectTransform>().stretch();
    ui::image(backdrop, kBack);
    GameObject& root = ui::safeArea(e, canvasObject);

    GameObject& controllerObject = e.createObject("WinnerController", &canvasObject.transform());
    controllerObject.setActive(false);  // its fields first, then its Start sees them
    auto& c = controllerObject.addComponent<WinnerControllerScript>();
    c.isGameScene = false;
    auto& win = controllerObject.addComponent<AudioSource>();
    win.clip = AudioClip::named("win");
    auto& lose = controllerObject.addComponent<AudioSource>();
    lose.clip = AudioClip::named("lose");
    c.audioSources = {&win, &lose};

    // The card is as tall as a 21:9 screen leaves under the title (the
    // canvas is shortest there).
    GameObject& card = ui::node(e, "Card", root, {0.5f, 0.56f}, {0.5f, 0.5f}, {0, 0}, {1000, 390});
    ui::image(card, kCard, 36);
    GameObject& title = ui::node(e, "Title", root, {0.5f, 1}, {0.5f, 1}, {0, -10}, {700, 64});
    ui::label(e, title, "Text", "Match over", 50, kText, TextAlign::Center, true);

    c.myObject = &playerBlock(e, root, "MyObject", 0.27f, &c.myImage, &c.myName);
    c.opponentObject = &playerBlock(e, root, "OpponentObject", 0.73f, &c.oppoImage, &c.oppoText);
    GameObject& vs = ui::node(e, "Versus", root, {0.5f, 0.62f}, {0.5f, 0.5f}, {0, 0}, {120, 70});
    ui::label(e, vs, "Text", "VS", 48, kMuted, TextAlign::Center, true);
    c.prizeText = &ui::node(e, "PrizeText", root, {0.5f, 0.47f}, {0.5f, 0.5f}, {0, 0}, {300, 50});
    ui::label(e, *c.prizeText, "Text", "", 34, kGold, TextAlign::Center, true);
    c.coinsText = &ui::node(e, "CoinsText", root, {0.5f, 0.40f}, {0.5f, 0.5f}, {0, 0}, {300, 40});
    ui::label(e, *c.coinsText, "Text", "", 24, kMuted, TextAlign::Center, false);
    // Why there is no rematch: under the card, above the buttons.
    c.rematchNotice = &ui::node(e, "RematchNotice", root, {0.5f, 0.56f}, {0.5f, 0.5f}, {0, -229}, {900, 30});
    ui::label(e, *c.rematchNotice, "Text", "", 22, Color::rgb(255, 170, 140), TextAlign::Center, false);

    WinnerControllerScript* cp = &c;
    c.rematchButton = &button(e, root, "RematchButton", "Rematch", {0.5f, 0}, {-250, 28}, {220, 84},
                              Color::rgb(43, 182, 115), [cp] { cp->sendRematchRequest(); });
    button(e, root, "MenuButton", "Menu", {0.5f, 0}, {0, 28}, {220, 84}, Color::rgb(84, 96, 118),
           [cp] { cp->loadMenuScene(); });
    c.shareButton = &button(e, root, "ShareButton", "Share", {0.5f, 0}, {250, 28}, {220, 84},
                            Color::rgb(59, 89, 152), [cp] { cp->share(); });
    c.reardShareText = &ui::node(e, "RewardText", *c.shareButton, {1, 1}, {1, 0.5f}, {10, -4}, {80, 36});
    ui::image(*c.reardShareText, kGold, 18);
    ui::label(e, *c.reardShareText, "Text", "", 22, Color::rgb(40, 28, 6), TextAlign::Center, true);

    QuickChatPlaces places;
    places.myBubbleAnchor = {0.27f, 0.83f};
    places.oppoBubbleAnchor = {0.73f, 0.83f};
    places.buttonAnchor = {1, 0};
    places.buttonOffset = {-20, 28};
    buildQuickChat(e, root, c, places, 30);
    // The back key: the way back to the menu.
    canvasObject.addComponent<BackKeyHandler>().set(5, [cp] { cp->loadMenuScene(); });
    controllerObject.setActive(true);
}

void registerWinnerScene() { SceneManager::registerScene("WinnerScene", buildWinnerScene); }

}  // namespace eb::game
