// Pure UI math: UTF-8 editing helpers, canvas scaling, anchored layout, easing.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/ui/layout.h"
#include "engine/ui/tween.h"
#include "engine/ui/utf8.h"

namespace eb::ui {
namespace {

TEST(Utf8, CountsAndSlicesCodePoints) {
    std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB1z";   // a é € 🎱 z
    EXPECT_EQ(utf8::length(s), 5);
    EXPECT_EQ(utf8::offset(s, 2), 3u);
    EXPECT_EQ(utf8::offset(s, 4), 10u);
    EXPECT_EQ(utf8::offset(s, 99), s.size());
    EXPECT_EQ(utf8::prefix(s, 2), "a\xC3\xA9");
    EXPECT_EQ(utf8::slice(s, 3, 4), "\xF0\x9F\x8E\xB1");
}

TEST(Utf8, SanitizeReplacesMalformedAndDropsControls) {
    struct Case { std::string in, out; };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {"line\nbreak\ttab\r", "linebreaktab"},
        {"\x80x", r + "x"},                       // stray continuation byte
        {"\xC0\xAF", r},                          // overlong '/'
        {"\xED\xA0\x80", r},                      // surrogate
        {"ab\xE2\x82", "ab" + r},                 // truncated tail
        {"\xEF\xBF\xBD", r},                      // a real U+FFFD stays one
        {"\xF0\x9F\x8E\xB1", "\xF0\x9F\x8E\xB1"}, // 4-byte code point kept
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::sanitize(c.in), c.out) << c.in;
}

TEST(CanvasScale, BlendsWidthAndHeightRatios) {
    struct Case { Vec2 screen; float match; float scale; };
    const Case cases[] = {
        {{1280, 720}, 0.5f, 1.0f},
        {{2560, 1440}, 0.5f, 2.0f},
        {{2560, 720}, 0.0f, 2.0f},      // width only
        {{2560, 720}, 1.0f, 1.0f},      // height only
        {{2560, 720}, 0.5f, std::sqrt(2.0f)},
        {{720, 1280}, 0.5f, std::sqrt((720.f / 1280.f) * (1280.f / 720.f))},   // portrait
        {{0, 0}, 0.5f, canvasScale({1, 1}, {1280, 720}, 0.5f)},                  // zero-size window clamps
    };
    for (const auto& c : cases)
        EXPECT_NEAR(canvasScale(c.screen, {1280, 720}, c.match), c.scale, 1e-4f) << c.screen.x << "x" << c.screen.y;
}

TEST(LayoutRect, AnchorsPivotsAndStretch) {
    const Vec2 parent{800, 600};
    struct Case { Vec2 aMin, aMax, pivot, pos, size; Rect want; };
    const Case cases[] = {
        {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {350, 275, 100, 50}},   // centred
        {{0, 1}, {0, 1}, {0, 1}, {10, -10}, {100, 50}, {10, 540, 100, 50}},                  // top-left corner
        {{1, 0}, {1, 0}, {1, 0}, {-20, 20}, {100, 50}, {680, 20, 100, 50}},                  // bottom-right
        {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -40}, {20, 20, 760, 560}},              // stretched, inset
        {{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 80}, {0, 520, 800, 80}},                     // top bar
        {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {-10, -10}, {400, 300, 0, 0}},    // negative size clamps
    };
    for (const auto& c : cases) {
        Rect r = layoutRect(parent, c.aMin, c.aMax, c.pivot, c.pos, c.size);
        EXPECT_NEAR(r.x, c.want.x, 1e-3f);
        EXPECT_NEAR(r.y, c.want.y, 1e-3f);
        EXPECT_NEAR(r.w, c.want.w, 1e-3f);
        EXPECT_NEAR(r.h, c.want.h, 1e-3f);
    }
}

TEST(Ease, EndpointsAndShapes) {
    for (Ease e : {Ease::Linear, Ease::InQuad, Ease::OutQuad, Ease::InOutQuad, Ease::OutBack, Ease::OutBounce}) {
        EXPECT_NEAR(ease(e, 0), 0, 1e-5f);
        EXPECT_NEAR(ease(e, 1), 1, 1e-5f);
    }
    EXPECT_NEAR(ease(Ease::InQuad, 0.5f), 0.25f, 1e-5f);
    EXPECT_NEAR(ease(Ease::OutQuad, 0.5f), 0.75f, 1e-5f);
    EXPECT_GT(ease(Ease::OutBack, 0.7f), 1.0f);   // overshoots before settling
    EXPECT_NEAR(ease(Ease::Linear, 2.0f), 1, 1e-6f);  // clamped
}

TEST(SampleTrack, HoldsEndsAndEasesBetweenKeys) {
    AnimationTrack t;
    t.keys = {{0.0f, {0, 10, 0, 0}, Ease::Linear}, {1.0f, {1, 20, 0, 0}, Ease::InQuad}, {2.0f, {3, 20, 0, 0}, Ease::Linear}};
    float v[4];
    ASSERT_TRUE(sampleTrack(t, -1, v));
    EXPECT_FLOAT_EQ(v[0], 0);
    ASSERT_TRUE(sampleTrack(t, 0.5f, v));
    EXPECT_NEAR(v[0], 0.25f, 1e-5f);   // the later key's ease (InQuad) shapes the segment
    EXPECT_NEAR(v[1], 12.5f, 1e-4f);
    ASSERT_TRUE(sampleTrack(t, 1.5f, v));
    EXPECT_NEAR(v[0], 2.0f, 1e-5f);
    ASSERT_TRUE(sampleTrack(t, 5, v));
    EXPECT_FLOAT_EQ(v[0], 3);
    AnimationTrack empty;
    EXPECT_FALSE(sampleTrack(empty, 0, v));
}

}  // namespace
}  // namespace eb::ui
