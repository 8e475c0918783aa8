// Scroll views: content that grows with its rows, clamping, wheel, drag,
// clipping of the pointer, and drags that start on a row's button.
#include "ui_fixture.h"

namespace eb::uitest {
namespace {

class ScrollViewTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        Canvas& c = canvas("Canvas");
        RectTransform& view = centred("List", c.gameObject(), {0, 0}, {400, 200});
        view.gameObject().addComponent<UIImage>();
        scroll = &view.gameObject().addComponent<UIScrollView>();
        scroll->inertia = false;
        content = &element("Content", view.gameObject(), {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 0});
        layout = &content->gameObject().addComponent<UIVerticalLayout>();
        layout->spacing = 10;
        scroll->content = content;
        for (int i = 0; i < 10; ++i) addRow(i);
        frame();
    }
    RectTransform& addRow(int i) {
        RectTransform& row = element("Row" + std::to_string(i), content->gameObject(), {0, 1}, {1, 1}, {0.5f, 1},
                                     {}, {0, 40});
        row.gameObject().addComponent<UIImage>();
        auto& b = row.gameObject().addComponent<UIButton>();
        b.addListener([this, i] { clicked.push_back(i); });
        rows.push_back(&row);
        return row;
    }
    float rowTop(int i) const { auto r = rows[std::size_t(i)]->screenRect(); return r.y + r.h; }
    float viewTop() const { auto r = scroll->gameObject().getComponent<RectTransform>()->screenRect(); return r.y + r.h; }

    UIScrollView* scroll = nullptr;
    RectTransform* content = nullptr;
    UIVerticalLayout* layout = nullptr;
    std::vector<RectTransform*> rows;
    std::vector<int> clicked;
};

TEST_F(ScrollViewTest, ContentGrowsWithItsRows) {
    EXPECT_NEAR(content->rectInParent().h, 10 * 40 + 9 * 10, 1e-3f);
    EXPECT_NEAR(rowTop(0), viewTop(), 1e-3f);
    EXPECT_NEAR(rowTop(1), viewTop() - 50, 1e-3f);
    addRow(10);
    frame();
    EXPECT_NEAR(content->rectInParent().h, 11 * 40 + 10 * 10, 1e-3f);
}

TEST_F(ScrollViewTest, ScrollingClampsToTheContent) {
    const float range = 490 - 200;
    struct Case { float by; float position; };
    const Case cases[] = {{100, 100 / range}, {1e6f, 1}, {-50, (range - 50) / range}, {-1e6f, 0}};
    for (const auto& c : cases) {
        scroll->scrollBy(c.by);
        frame();
        EXPECT_NEAR(scroll->verticalPosition(), c.position, 1e-4f) << c.by;
        EXPECT_NEAR(rowTop(0), viewTop() + c.position * range, 1e-2f) << c.by;
    }
    scroll->setVerticalPosition(7);
    EXPECT_FLOAT_EQ(scroll->verticalPosition(), 1);
}

TEST_F(ScrollViewTest, ShrinkingContentPullsTheViewBack) {
    scroll->setVerticalPosition(1);
    frame();
    for (int i = 3; i < 10; ++i) rows[std::size_t(i)]->gameObject().setActive(false);
    frame();
    EXPECT_NEAR(content->rectInParent().h, 3 * 40 + 2 * 10, 1e-3f);
    EXPECT_FLOAT_EQ(scroll->verticalPosition(), 0);   // shorter than the view: back at the top
    EXPECT_NEAR(rowTop(0), viewTop(), 1e-2f);
}

TEST_F(ScrollViewTest, WheelScrollsTheViewUnderThePointer) {
    Vec2 inside = centreOf(*scroll->gameObject().getComponent<RectTransform>());
    input::pointerMove(*engine, inside);
    input::wheel(*engine, -2);                  // towards the user: further down the list
    frame();
    EXPECT_NEAR(rowTop(0), viewTop() + 2 * scroll->scrollSensitivity, 1e-2f);
    input::pointerMove(*engine, {5, 5});        // outside: the wheel does nothing
    input::wheel(*engine, 5);
    frame();
    EXPECT_NEAR(rowTop(0), viewTop() + 2 * scroll->scrollSensitivity, 1e-2f);
}

TEST_F(ScrollViewTest, DragOnARowScrollsWithoutClicking) {
    Vec2 p = centreOf(*rows[1]);
    press(p);
    for (int i = 1; i <= 5; ++i) drag({p.x, p.y + 20.0f * float(i)});   // finger moves up 100 px
    release({p.x, p.y + 100});
    EXPECT_TRUE(clicked.empty());
    EXPECT_GT(rowTop(0), viewTop() + 50);       // the content followed the finger
    EXPECT_GT(scroll->verticalPosition(), 0);

    Vec2 q = centreOf(*rows[2]);
    tap(q);                                     // a plain tap still clicks
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], 2);
}

TEST_F(ScrollViewTest, RowsOutsideTheViewportTakeNoPointer) {
    // Row 9 lies below the viewport (clipped): a tap there is not the row's.
    Vec2 p = centreOf(*rows[9]);
    ASSERT_LT(p.y, viewTop() - 200);
    tap(p);
    EXPECT_TRUE(clicked.empty());
}

}  // namespace
}  // namespace eb::uitest

namespace eb::uitest {
namespace {

using HorizontalScrollTest = UiFixture;

TEST_F(HorizontalScrollTest, Sideways) {
    Canvas& c = canvas("Canvas");
    RectTransform& view = centred("Strip", c.gameObject(), {0, 0}, {300, 100});
    view.gameObject().addComponent<UIImage>();
    auto& scroll = view.gameObject().addComponent<UIScrollView>();
    scroll.vertical = false;
    scroll.horizontal = true;
    scroll.inertia = false;
    RectTransform& content = element("Content", view.gameObject(), {0, 0}, {0, 1}, {0, 0.5f}, {0, 0}, {900, 0});
    scroll.content = &content;
    frame();
    auto left = [&] { return content.screenRect().x - view.screenRect().x; };
    scroll.scrollByHorizontal(250);
    EXPECT_NEAR(left(), -250, 1e-3f);
    scroll.scrollByHorizontal(1e5f);
    EXPECT_NEAR(left(), -600, 1e-3f);
    EXPECT_FLOAT_EQ(scroll.horizontalPosition(), 1);
    scroll.scrollBy(100);                       // not vertical: nothing moves
    EXPECT_NEAR(content.screenRect().y, view.screenRect().y, 1e-3f);

    Vec2 p = centreOf(view);
    press(p);
    drag({p.x + 100, p.y});                     // dragging right shows what is to the left
    release({p.x + 100, p.y});
    EXPECT_NEAR(left(), -500, 1e-3f);
}

}  // namespace
}  // namespace eb::uitest
