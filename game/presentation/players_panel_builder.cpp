#include "game/presentation/players_panel_builder.h"

#include <string>

#include "game/presentation/game_controller_script.h"
#include "game/presentation/you_win_message_change_sprite.h"
#include "platform/engine.h"

namespace eb::game {

namespace {

const Color kRingBack{0.18f, 0.22f, 0.30f, 1};
const Color kClock = Color::rgb(72, 214, 128);
const Color kText{1, 1, 1, 1};
const Color kMuted = Color::rgb(150, 168, 196);

GameObject& node(Engine& e, const std::string& name, GameObject& parent, Vec2 anchor, Vec2 pivot, Vec2 pos, Vec2 size) {
    GameObject& o = e.createObject(name, &parent.transform());
    auto& rt = o.addComponent<RectTransform>();
    rt.anchorMin = rt.anchorMax = anchor;
    rt.pivot = pivot;
    rt.anchoredPosition = pos;
    rt.sizeDelta = size;
    return o;
}

UIImage& image(GameObject& o, Color c, float corner = 0, bool circle = false) {
    auto& img = o.addComponent<UIImage>();
    img.color = c;
    img.cornerRadius = corner;
    img.circle = circle;
    img.raycastTarget = false;
    return img;
}

UIText& label(Engine& e, GameObject& parent, const std::string& name, const std::string& s, float size, Color c,
              TextAlign align, bool bold) {
    GameObject& o = e.createObject(name, &parent.transform());
    o.addComponent<RectTransform>().stretch();
    auto& t = o.addComponent<UIText>();
    t.text = s;
    t.fontSize = size;
    t.color = c;
    t.align = align;
    t.bold = bold;
    return t;
}

AnimationClip scaleClip(const char* name, std::vector<AnimationTrack::Key> keys, float duration) {
    AnimationClip clip;
    clip.name = name;
    clip.duration = duration;
    AnimationTrack t;
    t.property = AnimProperty::LocalScale;
    t.keys = std::move(keys);
    clip.tracks.push_back(std::move(t));
    return clip;
}

// One player's block: the clock ring around the picture, the name beside it.
void playerBlock(Engine& e, GameObject& root, int player) {
    const bool left = player == 1;
    const std::string n = std::to_string(player);
    const Vec2 anchor{left ? 0.0f : 1.0f, 1};
    const float x = left ? 14 : -14;
    GameObject& ringBack = node(e, "AvatarRing" + n, root, anchor, {left ? 0.0f : 1.0f, 1}, {x, -12}, {72, 72});
    image(ringBack, kRingBack, 0, true);
    GameObject& clock = node(e, "AvatarClock" + n, ringBack, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {72, 72});
    auto& ring = image(clock, kClock, 0, true);
    ring.fill = ImageFill::Radial360;
    ring.fillAmount = 1;
    ring.fillClockwise = false;
    GameObject& avatar = node(e, "Avatar" + n, ringBack, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {58, 58});
    image(avatar, left ? Color::rgb(236, 240, 248) : Color::rgb(236, 240, 248), 0, true);
    // A simple figure stands in for a picture until one is loaded.
    GameObject& head = node(e, "Head", avatar, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 8}, {20, 20});
    image(head, Color::rgb(120, 134, 160), 0, true);
    GameObject& body = node(e, "Body", avatar, {0.5f, 0}, {0.5f, 0}, {0, 4}, {34, 18});
    image(body, Color::rgb(120, 134, 160), 9);

    GameObject& name = node(e, "NameBox" + n, root, anchor, {left ? 0.0f : 1.0f, 1}, {left ? 94.0f : -94.0f, -30}, {80, 36});
    label(e, name, "Name" + n, "", 17, kText, left ? TextAlign::Left : TextAlign::Right, true);
}

}  // namespace

MatchOverlay buildMatchOverlay(Engine& e) {
    MatchOverlay out;
    GameObject& root = e.createObject("GameCanvas");
    root.addComponent<Canvas>().sortOrder = 1;
    out.canvas = &root;

    GameObject& controller = e.createObject("GameController", &root.transform());
    auto& warning = controller.addComponent<AudioSource>();
    warning.clip = AudioClip::named("clock_tick");
    warning.loop = true;
    warning.volume = 0.7f;
    playerBlock(e, root, 1);
    playerBlock(e, root, 2);

    // The message bubble, between the two rails of potted balls.
    GameObject& bubble = node(e, "MessageBubble", root, {0.5f, 1}, {0.5f, 1}, {0, -14}, {320, 62});
    image(bubble, Color::rgb(250, 250, 246), 22);
    GameObject& textBox = node(e, "BubbleTextBox", bubble, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {300, 56});
    label(e, textBox, "BubbleText", "", 19, Color::rgb(24, 32, 48), TextAlign::Center, true);
    auto& bubbleAnimator = bubble.addComponent<Animator>();
    bubbleAnimator.addClip(scaleClip("ShowBubble", {{0, {0.2f, 0.2f, 1, 0}}, {0.18f, {1.06f, 1.06f, 1, 0}, Ease::OutQuad},
                                                    {0.26f, {1, 1, 1, 0}}}, 0.26f));
    bubbleAnimator.addClip(scaleClip("HideBubble", {{0, {1, 1, 1, 0}}, {0.2f, {0, 0, 1, 0}, Ease::InQuad}}, 0.2f));
    bubble.transform().setLocalScale({0, 0, 1});

    auto& panel = controller.addComponent<GameControllerScript>();
    out.panel = &panel;

    // The prize of the match, under the table.
    GameObject& prize = node(e, "PrizeText", root, {0.5f, 0}, {0.5f, 0}, {0, 6}, {240, 30});
    label(e, prize, "Text", "", 18, kMuted, TextAlign::Center, true);
    out.prizeText = &prize;

    // The end banner: the winning picture, or the losing one.
    GameObject& banner = node(e, "YouWonMessage", root, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 20}, {520, 200});
    auto& bannerImage = image(banner, {1, 1, 1, 1}, 30);
    bannerImage.sprite = Sprite::fromTexture(Texture::solid(Color::rgb(255, 214, 92)));
    GameObject& title = node(e, "BannerTitle", banner, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -18}, {500, 90});
    auto& titleText = label(e, title, "Text", "YOU WIN!", 62, Color::rgb(40, 28, 6), TextAlign::Center, true);
    GameObject& caption = node(e, "BannerCaption", banner, {0.5f, 1}, {0.5f, 1}, {0, -16}, {500, 40});
    auto& captionText = label(e, caption, "Text", "", 26, Color::rgb(70, 52, 14), TextAlign::Center, true);
    auto& change = banner.addComponent<YouWinMessageChangeSprite>();
    change.image = &bannerImage;
    change.other = Sprite::fromTexture(Texture::solid(Color::rgb(168, 44, 52)));
    change.title = &titleText;
    change.otherTitle = "YOU LOSE";
    change.otherTitleColor = Color::rgb(255, 244, 236);
    change.caption = &captionText;
    auto& bannerAnimator = banner.addComponent<Animator>();
    bannerAnimator.addClip(scaleClip(YouWinMessageChangeSprite::kAnimation,
                                     {{0, {0.1f, 0.1f, 1, 0}}, {0.4f, {1.08f, 1.08f, 1, 0}, Ease::OutBack},
                                      {0.55f, {1, 1, 1, 0}}, {3.6f, {1, 1, 1, 0}}},
                                     3.6f));
    bannerAnimator.onClipEnd.push_back([&change](const std::string& state) {
        if (state == YouWinMessageChangeSprite::kAnimation) change.loadWinnerScene();
    });
    banner.setActive(false);
    out.youWonMessage = &banner;
    return out;
}

}  // namespace eb::game
