// Animators: states played by name, one-shot end notification, looping,
// colour/alpha/position tracks on children, unknown states.
#include "ui_fixture.h"

namespace eb::uitest {
namespace {

class AnimatorTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        Canvas& c = canvas("Canvas");
        bubble = &centred("MessageBubble", c.gameObject(), {0, 0}, {300, 80});
        bubble->gameObject().addComponent<UIImage>();
        text = &centred("BubbleText", bubble->gameObject(), {0, 0}, {300, 80}).gameObject().addComponent<UIText>();
        anim = &bubble->gameObject().addComponent<Animator>();

        AnimationClip show{"ShowBubble", 0.5f, false, {}};
        show.tracks.push_back({"", AnimProperty::LocalScale, {{0, {0, 0, 1, 0}}, {0.5f, {1, 1, 1, 0}, Ease::OutBack}}});
        show.tracks.push_back({"BubbleText", AnimProperty::Alpha, {{0.25f, {0, 0, 0, 0}}, {0.5f, {1, 0, 0, 0}}}});
        anim->addClip(show);
        AnimationClip pulse{"Pulse", 1.0f, true, {}};
        pulse.tracks.push_back({"", AnimProperty::AnchoredPosition, {{0, {0, 0, 0, 0}}, {0.5f, {0, 10, 0, 0}}, {1, {0, 0, 0, 0}}}});
        pulse.tracks.push_back({"", AnimProperty::Color, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}}});
        anim->addClip(pulse);
        anim->onClipEnd.push_back([this](const std::string& s) { ended.push_back(s); });
        frame();
    }
    RectTransform* bubble = nullptr;
    UIText* text = nullptr;
    Animator* anim = nullptr;
    std::vector<std::string> ended;
};

TEST_F(AnimatorTest, OneShotEndsOnceWithItsLastPose) {
    anim->play("ShowBubble");
    EXPECT_EQ(anim->transform().localScale().x, 0);   // first pose at once
    EXPECT_EQ(text->color.a, 0);
    frame(15);                                        // 0.25 s
    EXPECT_TRUE(anim->isPlaying());
    EXPECT_GT(anim->transform().localScale().x, 0.5f);
    EXPECT_NEAR(anim->normalizedTime(), 0.5f, 0.02f);
    EXPECT_TRUE(ended.empty());
    frame(30);
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_FLOAT_EQ(anim->transform().localScale().x, 1);
    EXPECT_FLOAT_EQ(text->color.a, 1);
    EXPECT_EQ(ended, (std::vector<std::string>{"ShowBubble"}));
    EXPECT_EQ(anim->currentState(), "ShowBubble");
}

TEST_F(AnimatorTest, LoopWrapsAndNeverEnds) {
    anim->play("Pulse");
    frame(15);                                        // 0.25 s: half way up
    EXPECT_NEAR(bubble->anchoredPosition.y, 5, 0.3f);
    frame(60);                                        // 1.25 s: the same phase again
    EXPECT_NEAR(bubble->anchoredPosition.y, 5, 0.3f);
    auto* img = bubble->gameObject().getComponent<UIImage>();
    EXPECT_NEAR(img->color.r, 0.75f, 0.03f);
    EXPECT_TRUE(anim->isPlaying());
    EXPECT_TRUE(ended.empty());
    anim->stop();
    float y = bubble->anchoredPosition.y;
    frame(10);
    EXPECT_EQ(bubble->anchoredPosition.y, y);
}

TEST_F(AnimatorTest, PlayRestartsAndUnknownStateIsIgnored) {
    anim->play("ShowBubble");
    frame(20);
    anim->play("ShowBubble");                          // restarts from the beginning
    EXPECT_EQ(anim->transform().localScale().x, 0);
    anim->play("NoSuchState");
    EXPECT_EQ(anim->currentState(), "ShowBubble");
    EXPECT_TRUE(anim->isPlaying());
    EXPECT_TRUE(anim->hasState("Pulse"));
    EXPECT_FALSE(anim->hasState("NoSuchState"));
}

TEST_F(AnimatorTest, ListenerMayPlayTheNextState) {
    anim->onClipEnd.push_back([this](const std::string& s) { if (s == "ShowBubble") anim->play("Pulse"); });
    anim->play("ShowBubble");
    frame(40);
    EXPECT_EQ(anim->currentState(), "Pulse");
    EXPECT_TRUE(anim->isPlaying());
}

}  // namespace
}  // namespace eb::uitest
