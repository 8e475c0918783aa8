#include "sample_screens.h"

#include <cstdio>

namespace eb::uitest {
namespace {

const Color kBackground = Color::rgb(14, 23, 38);
const Color kPanel = Color::rgb(21, 34, 56);
const Color kPanelLine = Color::rgb(34, 50, 77);
const Color kDeep = Color::rgb(11, 18, 32);
const Color kGreen = Color::rgb(43, 182, 115);
const Color kBlue = Color::rgb(47, 128, 237);
const Color kSlate = Color::rgb(42, 58, 85);
const Color kGold = Color::rgb(245, 184, 46);
const Color kGoldText = Color::rgb(245, 210, 122);
const Color kMuted = Color::rgb(143, 163, 191);
const Color kWhite{1, 1, 1, 1};

}  // namespace

GameObject& UiBuilder::node(const std::string& name, GameObject& parent, Vec2 aMin, Vec2 aMax, Vec2 pivot, Vec2 pos,
                            Vec2 size) {
    GameObject& o = engine.createObject(name, &parent.transform());
    auto& rt = o.addComponent<RectTransform>();
    rt.anchorMin = aMin;
    rt.anchorMax = aMax;
    rt.pivot = pivot;
    rt.anchoredPosition = pos;
    rt.sizeDelta = size;
    return o;
}

UIImage& UiBuilder::image(GameObject& o, Color c, float radius) {
    auto& img = o.addComponent<UIImage>();
    img.color = c;
    img.cornerRadius = radius;
    return img;
}

UIText& UiBuilder::label(GameObject& parent, const std::string& name, const std::string& text, float size, Color c,
                         TextAlign align, bool bold) {
    GameObject& o = fill(name, parent);
    auto& t = o.addComponent<UIText>();
    t.text = text;
    t.fontSize = size;
    t.color = c;
    t.align = align;
    t.bold = bold;
    return t;
}

UIButton& UiBuilder::button(GameObject& parent, const std::string& name, const std::string& text, Color c, Vec2 pos,
                            Vec2 size, Vec2 anchor) {
    GameObject& o = node(name, parent, anchor, anchor, {0.5f, 0.5f}, pos, size);
    image(o, c, size.y * 0.26f);
    // A darker lip along the bottom edge gives the button some depth.
    GameObject& lip = node("Lip", o, {0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 6});
    image(lip, Color{0, 0, 0, 0.18f}, 3).raycastTarget = false;
    label(o, "Text", text, size.y * 0.36f, kWhite, TextAlign::Center, true);
    return o.addComponent<UIButton>();
}

MenuScreen buildMenuScreen(Engine& engine, int leaderboardRows) {
    UiBuilder b{engine};
    MenuScreen s;
    GameObject& root = engine.createObject("MenuCanvas");
    s.canvas = &root.addComponent<Canvas>();
    b.image(root, kBackground).raycastTarget = false;

    // Soft felt-coloured glow behind the title.
    GameObject& glow = b.node("Glow", root, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {-260, 60}, {760, 760});
    UIImage& g = b.image(glow, Color{0.17f, 0.71f, 0.45f, 0.045f});
    g.circle = true;
    g.raycastTarget = false;

    // ---- top bar: avatar, name, coins, menu button
    GameObject& bar = b.node("TopBar", root, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 84});
    b.image(bar, kPanel);
    GameObject& line = b.node("Line", bar, {0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 2});
    b.image(line, kPanelLine);
    GameObject& ring = b.node("AvatarRing", bar, {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {24, 0}, {64, 64});
    b.image(ring, kGreen).circle = true;
    GameObject& avatar = b.centred("Avatar1", ring, {0, 0}, {56, 56});
    b.image(avatar, Color::rgb(59, 78, 110)).circle = true;
    b.label(avatar, "Initial", "R", 30, kWhite, TextAlign::Center, true);
    GameObject& who = b.node("Who", bar, {0, 0}, {0, 1}, {0, 0.5f}, {104, 0}, {320, 0});
    GameObject& name = b.node("Name1", who, {0, 0.5f}, {1, 1}, {0.5f, 0.5f}, {0, 1}, {0, 0});
    b.label(name, "Text", "Rook7", 26, kWhite, TextAlign::BottomLeft, true);
    GameObject& level = b.node("Level", who, {0, 0}, {1, 0.5f}, {0.5f, 0.5f}, {0, -5}, {0, 0});
    b.label(level, "Text", "Level 12  \xC2\xB7  1,284 wins", 17, kMuted, TextAlign::TopLeft);

    GameObject& coins = b.node("Coins", bar, {1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {-96, 0}, {210, 48});
    b.image(coins, kDeep, 24);
    GameObject& coin = b.node("CoinIcon", coins, {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {7, 0}, {34, 34});
    b.image(coin, kGold).circle = true;
    GameObject& coinInner = b.centred("Inner", coin, {0, 0}, {22, 22});
    b.image(coinInner, Color::rgb(255, 214, 102)).circle = true;
    GameObject& amount = b.node("Amount", coins, {0, 0}, {1, 1}, {0.5f, 0.5f}, {14, 0}, {-70, 0});
    b.label(amount, "Text", "15,250", 24, kGoldText, TextAlign::Left, true);
    UIButton& add = b.button(coins, "AddCoins", "+", kGreen, {-6, 0}, {36, 36}, {1, 0.5f});
    add.gameObject().getComponent<RectTransform>()->pivot = {1, 0.5f};
    add.gameObject().getComponent<UIImage>()->circle = true;
    UIButton& menu = b.button(bar, "MenuButton", "\xE2\x89\xA1", kSlate, {-24, 0}, {52, 52}, {1, 0.5f});
    menu.gameObject().getComponent<RectTransform>()->pivot = {1, 0.5f};

    // ---- title and the main buttons
    GameObject& title = b.centred("Title", root, {-260, 222}, {600, 80});
    s.title = &b.label(title, "Text", "EIGHT BALL", 68, kWhite, TextAlign::Center, true);
    GameObject& sub = b.centred("Subtitle", root, {-260, 170}, {600, 30});
    b.label(sub, "Text", "P O O L   A R E N A", 20, kGreen, TextAlign::Center, true);

    s.playOnline = &b.button(root, "PlayOnline", "PLAY ONLINE", kGreen, {-260, 92}, {380, 76});
    s.playOnline->addListener([clicks = s.clicks] { ++*clicks; });
    b.button(root, "PlayFriends", "PLAY WITH FRIENDS", kBlue, {-260, 6}, {380, 76});
    s.playOffline = &b.button(root, "PlayOffline", "PRACTICE OFFLINE", kSlate, {-260, -80}, {380, 76});
    s.disabled = &b.button(root, "Tournaments", "TOURNAMENTS", kSlate, {-260, -160}, {380, 60});
    s.disabled->interactable = false;

    // ---- the turn clock and message bubble
    GameObject& card = b.node("TurnCard", root, {0, 0}, {0, 0}, {0, 0}, {40, 24}, {560, 96});
    b.image(card, kPanel, 20);
    GameObject& track = b.node("ClockTrack", card, {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {16, 0}, {72, 72});
    b.image(track, kDeep).circle = true;
    GameObject& clock = b.centred("AvatarClock1", track, {0, 0}, {72, 72});
    s.clock = &b.image(clock, kGreen);
    s.clock->fill = ImageFill::Radial360;
    s.clock->fillAmount = 0.68f;
    s.clock->circle = true;
    GameObject& face = b.centred("Avatar", track, {0, 0}, {58, 58});
    b.image(face, Color::rgb(59, 78, 110)).circle = true;
    b.label(face, "Initial", "R", 28, kWhite, TextAlign::Center, true);
    GameObject& bubble = b.node("MessageBubble", card, {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {108, 0}, {430, 60});
    b.image(bubble, kWhite, 30);
    GameObject& bubbleText = b.fill("BubbleText", bubble, 0);
    auto& bt = bubbleText.addComponent<UIText>();
    bt.text = "It's your turn";
    bt.fontSize = 24;
    bt.color = Color::rgb(21, 34, 56);
    bt.bold = true;

    // ---- leaderboard: a scroll list that grows with its rows
    GameObject& board = b.node("Leaderboard", root, {1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {-40, -20}, {440, 500});
    b.image(board, kPanel, 20);
    GameObject& head = b.node("Header", board, {0, 1}, {1, 1}, {0.5f, 1}, {0, -14}, {-40, 40});
    b.label(head, "Title", "TOP PLAYERS", 24, kWhite, TextAlign::Left, true);
    b.label(head, "Range", "This week", 17, kMuted, TextAlign::Right);
    GameObject& view = b.node("List", board, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, -28}, {-24, -80});
    b.image(view, Color{0, 0, 0, 0});
    s.leaderboard = &view.addComponent<UIScrollView>();
    GameObject& content = b.node("Content", view, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 0});
    auto& layout = content.addComponent<UIVerticalLayout>();
    layout.spacing = 6;
    s.leaderboard->content = content.getComponent<RectTransform>();
    static const char* names[] = {"CueMaster", "StripeQueen", "Rook7", "BankShot", "PocketPro", "Minnie",
                                  "SpinDoctor", "EightBallEd", "Jaxx", "Lina", "Tomasz", "Ava"};
    const Color medals[] = {kGold, Color::rgb(192, 202, 214), Color::rgb(205, 127, 70)};
    for (int i = 0; i < leaderboardRows; ++i) {
        GameObject& row = b.node("Row" + std::to_string(i), content, {0, 1}, {1, 1}, {0.5f, 1}, {}, {0, 52});
        b.image(row, i % 2 ? Color::rgb(26, 42, 68) : Color::rgb(30, 47, 76), 12);
        GameObject& rank = b.node("Rank", row, {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {10, 0}, {34, 34});
        UIImage& r = b.image(rank, i < 3 ? medals[i] : kSlate);
        r.circle = true;
        b.label(rank, "Text", std::to_string(i + 1), 18, i < 3 ? kDeep : kWhite, TextAlign::Center, true);
        GameObject& n = b.node("Name", row, {0, 0}, {1, 1}, {0.5f, 0.5f}, {30, 0}, {-80, 0});
        b.label(n, "Text", names[i % 12], 21, kWhite, TextAlign::Left, i == 2);
        char amountText[32];
        std::snprintf(amountText, sizeof amountText, "%.1fM", 9.8 - 0.7 * i);
        b.label(n, "Coins", amountText, 21, kGoldText, TextAlign::Right, true);
    }

    // ---- sound and music toggles
    GameObject& toggles = b.node("Toggles", root, {1, 0}, {1, 0}, {1, 0}, {-40, 24}, {440, 48});
    const char* toggleNames[] = {"Sound", "Music"};
    for (int i = 0; i < 2; ++i) {
        GameObject& t = b.node(toggleNames[i], toggles, {float(i) * 0.5f, 0}, {float(i) * 0.5f + 0.5f, 1},
                               {0.5f, 0.5f}, {i == 0 ? -6.0f : 6.0f, 0}, {-12, 0});
        b.image(t, kPanel, 24);
        GameObject& text = b.node("Label", t, {0, 0}, {1, 1}, {0.5f, 0.5f}, {10, 0}, {-40, 0});
        b.label(text, "Text", toggleNames[i], 20, kWhite, TextAlign::Left);
        GameObject& sw = b.node("Switch", t, {1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {-10, 0}, {52, 28});
        b.image(sw, kDeep, 14);
        GameObject& knobOff = b.node("Knob", sw, {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {3, 0}, {22, 22});
        b.image(knobOff, kMuted).circle = true;
        GameObject& on = b.fill("On", sw);
        b.image(on, kGreen, 14);
        GameObject& knobOn = b.node("Knob", on, {1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {-3, 0}, {22, 22});
        b.image(knobOn, kWhite).circle = true;
        auto& toggle = t.addComponent<UIToggle>();
        toggle.checkmark = &on;
        toggle.setIsOn(i == 0);
    }
    return s;
}

NicknameDialog buildNicknameDialog(Engine& engine) {
    UiBuilder b{engine};
    NicknameDialog d;
    GameObject& root = engine.createObject("DialogCanvas");
    d.canvas = &root.addComponent<Canvas>();
    d.canvas->sortOrder = 10;
    d.canvas->modal = true;
    b.image(root, Color{0.02f, 0.04f, 0.08f, 0.72f});   // dims what is below
    GameObject& box = b.centred("ChangeDialog", root, {0, 0}, {520, 300});
    b.image(box, kPanel, 26);
    GameObject& head = b.node("Title", box, {0, 1}, {1, 1}, {0.5f, 1}, {0, -24}, {-48, 40});
    b.label(head, "Text", "Change nickname", 28, kWhite, TextAlign::Center, true);
    GameObject& fieldObject = b.node("InputNewName", box, {0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, 12}, {-64, 64});
    b.image(fieldObject, kDeep, 14);
    GameObject& textObject = b.fill("Text", fieldObject, 0);
    textObject.getComponent<RectTransform>()->sizeDelta = {-36, 0};
    auto& text = textObject.addComponent<UIText>();
    text.fontSize = 26;
    text.align = TextAlign::Left;
    text.color = kWhite;
    d.field = &fieldObject.addComponent<UIInputField>();
    d.field->textComponent = &text;
    d.field->placeholder = "Enter a nickname";
    d.field->characterLimit = 16;
    b.button(box, "Cancel", "CANCEL", kSlate, {-118, 52}, {200, 64}, {0.5f, 0});
    d.ok = &b.button(box, "Ok", "SAVE", kGreen, {118, 52}, {200, 64}, {0.5f, 0});
    return d;
}

}  // namespace eb::uitest
