// The UI's draw items, headless: what each widget hands the renderer.
#include <variant>

#include "engine/render/draw_list.h"
#include "engine/ui/ui_system.h"
#include "ui_fixture.h"

namespace eb::uitest {
namespace {

class DrawListTest : public UiFixture {
protected:
    render::DrawList build() {
        render::DrawList list;
        engine->system<ui::UISystem>()->buildDrawList(list, [](const Texture& t) {
            return render::TextureId(t.valid() ? 7 : 0);
        });
        return list;
    }
    template <class T>
    static std::vector<const T*> itemsOf(const render::DrawList& list) {
        std::vector<const T*> out;
        for (const auto& d : list.items())
            if (auto* t = std::get_if<T>(&d.shape)) out.push_back(t);
        return out;
    }
};

TEST_F(DrawListTest, ImagesAndTextsScaleWithTheCanvas) {
    resize(2560, 1440);                               // twice the reference: scale 2
    Canvas& c = canvas("Canvas", 3);
    RectTransform& ring = centred("AvatarClock1", c.gameObject(), {100, 0}, {80, 80});
    auto& img = ring.gameObject().addComponent<UIImage>();
    img.fill = ImageFill::Radial360;
    img.fillAmount = 1.7f;                            // clamped
    img.circle = true;
    img.color = Color{0, 1, 0, 1};
    img.sprite = Sprite::fromTexture(Texture::solid(Color{1, 1, 1, 1}));
    RectTransform& panel = centred("Panel", c.gameObject(), {0, 0}, {200, 100});
    panel.gameObject().addComponent<UIImage>().cornerRadius = 12;
    auto& t = centred("Label", panel.gameObject(), {0, 0}, {200, 100}).gameObject().addComponent<UIText>();
    t.text = "Player 1";
    t.fontSize = 20;
    t.align = TextAlign::Left;
    frame();

    render::DrawList list = build();
    auto images = itemsOf<render::ImageItem>(list);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->fill, render::Fill::Radial360);
    EXPECT_FLOAT_EQ(images[0]->fillAmount, 1.0f);
    EXPECT_TRUE(images[0]->circle);
    EXPECT_EQ(images[0]->texture, 7u);
    EXPECT_NEAR(images[0]->rect.w, 160, 1e-3f);
    EXPECT_NEAR(images[0]->rect.x, 1280 + 200 - 80, 1e-3f);
    EXPECT_NEAR(images[1]->cornerRadius, 24, 1e-4f);
    EXPECT_EQ(images[1]->texture, 0u);
    auto texts = itemsOf<render::TextItem>(list);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "Player 1");
    EXPECT_NEAR(texts[0]->size, 40, 1e-4f);
    EXPECT_EQ(texts[0]->hAlign, render::HAlign::Left);
    EXPECT_NEAR(texts[0]->boxSize.x, 400, 1e-3f);
    for (const auto& d : list.items()) {
        EXPECT_EQ(d.space, render::Space::Screen);
        EXPECT_EQ(d.order, 3);
    }
}

TEST_F(DrawListTest, CanvasesInOrderAndHiddenThingsLeftOut) {
    Canvas& top = canvas("Top", 5);
    Canvas& bottom = canvas("Bottom", 1);
    centred("A", top.gameObject(), {}, {10, 10}).gameObject().addComponent<UIImage>().color = Color{1, 0, 0, 1};
    centred("B", bottom.gameObject(), {}, {10, 10}).gameObject().addComponent<UIImage>().color = Color{0, 0, 1, 1};
    centred("Hidden", bottom.gameObject(), {}, {10, 10}).gameObject().setActive(false);
    centred("Clear", bottom.gameObject(), {}, {10, 10}).gameObject().addComponent<UIImage>().color = Color{1, 1, 1, 0};
    auto& shrunk = centred("Shrunk", bottom.gameObject(), {}, {10, 10});
    shrunk.gameObject().addComponent<UIImage>();
    shrunk.transform().setLocalScale({0, 0, 1});
    frame();
    auto images = itemsOf<render::ImageItem>(build());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->color.b, 1);                 // the bottom canvas first
    EXPECT_EQ(images[1]->color.r, 1);
}

TEST_F(DrawListTest, ScrollContentIsClippedAndButtonsShowTheirState) {
    Canvas& c = canvas("Canvas");
    RectTransform& view = centred("List", c.gameObject(), {0, 0}, {300, 100});
    view.gameObject().addComponent<UIScrollView>();
    RectTransform& row = centred("Row", view.gameObject(), {0, 0}, {300, 400});
    row.gameObject().addComponent<UIImage>().color = Color{0.5f, 0.5f, 0.5f, 1};
    auto& b = row.gameObject().addComponent<UIButton>();
    b.interactable = false;
    auto& label = centred("Label", row.gameObject(), {0, 0}, {300, 40}).gameObject().addComponent<UIText>();
    label.text = "Row";
    frame();
    render::DrawList list = build();
    ASSERT_EQ(list.size(), 2u);
    for (const auto& d : list.items()) {
        ASSERT_TRUE(d.clip.has_value());
        auto r = view.screenRect();
        EXPECT_NEAR(d.clip->y, r.y, 1e-3f);
        EXPECT_NEAR(d.clip->h, r.h, 1e-3f);
    }
    auto* img = std::get_if<render::ImageItem>(&list.items()[0].shape);
    ASSERT_NE(img, nullptr);
    EXPECT_NEAR(img->color.r, 0.5f * b.disabledColor.r, 1e-5f);   // the disabled tint
    EXPECT_NEAR(img->color.a, b.disabledColor.a, 1e-5f);
    auto* text = std::get_if<render::TextItem>(&list.items()[1].shape);
    ASSERT_NE(text, nullptr);
    EXPECT_NEAR(text->color.a, b.disabledColor.a, 1e-5f);        // the label fades with it
}

TEST_F(DrawListTest, FocusedFieldDrawsTextCaretAndSelection) {
    Canvas& c = canvas("Canvas");
    RectTransform& box = centred("Field", c.gameObject(), {0, 0}, {400, 60});
    auto& field = box.gameObject().addComponent<UIInputField>();
    auto& t = centred("Text", box.gameObject(), {0, 0}, {380, 60}).gameObject().addComponent<UIText>();
    field.textComponent = &t;
    field.contentType = InputContent::Password;
    field.placeholder = "Password";
    frame();
    auto texts = itemsOf<render::TextItem>(build());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "Password");
    EXPECT_LT(texts[0]->color.a, 1.0f);               // the placeholder is dimmed

    field.focus();
    field.insertText("abcd");
    field.moveCaret(-2, true);
    render::DrawList list = build();
    texts = itemsOf<render::TextItem>(list);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, field.displayText());   // masked, never the password itself
    auto images = itemsOf<render::ImageItem>(list);
    ASSERT_EQ(images.size(), 2u);                     // selection and caret
    EXPECT_GT(images[0]->rect.w, images[1]->rect.w);
}

}  // namespace
}  // namespace eb::uitest
