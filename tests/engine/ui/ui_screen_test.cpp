// The UI as a person sees it, under a virtual X server: the menu screen is
// drawn with the GL renderer and read back; a button darkens while pressed
// through injected pointer events and clicks on release; the modal dialog
// shows typed text. The frames are written as PNGs next to the test binary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "engine/core/engine_internal.h"
#include "engine/input/input_state.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"
#include "sample_screens.h"

namespace eb::uitest {
namespace {

struct Rgb { int r, g, b; };

class UiScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        render::WindowOptions w;
        w.width = 1280;
        w.height = 720;
        w.hidden = true;
        w.vsync = false;
        renderer = std::make_unique<render::Renderer>(w);
        if (!renderer->ok()) GTEST_SKIP() << "no GL display (run under xvfb-run)";
        EngineOptions o;
        o.headless = true;   // the test draws itself; the engine runs without its own window
        o.width = renderer->width();
        o.height = renderer->height();
        engine = std::make_unique<Engine>(o);
        engine->addSystem(makeUISystem(o));
        core::setScreenSize(*engine, renderer->width(), renderer->height());
        ui = engine->system<ui::UISystem>();
    }

    void frame() { engine->runFrame(1.0f / 60.0f); }

    render::Image draw(const std::string& png) {
        render::DrawList list;
        ui->buildDrawList(list, [this](const Texture& t) {
            auto it = textures.find(t.id());
            if (it != textures.end()) return it->second;
            render::Image img{t.width(), t.height(), t.rgba(), t.placeholder()};
            return textures[t.id()] = renderer->createTexture(img);
        });
        renderer->render(render::View{}, list);
        const char* dir = std::getenv("EB_BUILD_DIR");
        renderer->screenshot((dir ? std::string(dir) + "/" : std::string()) + png);
        return renderer->readPixels();
    }

    // Pixel at screen point p (origin bottom-left).
    static Rgb at(const render::Image& img, Vec2 p) {
        int x = int(p.x), y = img.height - 1 - int(p.y);
        const auto* px = img.pixel(x, y);
        return {px[0], px[1], px[2]};
    }
    static bool near(Rgb a, Color c, int tol = 10) {
        return std::abs(a.r - int(std::lround(c.r * 255))) <= tol && std::abs(a.g - int(std::lround(c.g * 255))) <= tol &&
               std::abs(a.b - int(std::lround(c.b * 255))) <= tol;
    }
    // Fraction of pixels of a rectangle close to a colour.
    static float share(const render::Image& img, const RectTransform::Rect& r, Color c, int tol = 40) {
        int hits = 0, all = 0;
        for (int y = int(r.y); y < int(r.y + r.h); ++y)
            for (int x = int(r.x); x < int(r.x + r.w); ++x, ++all)
                if (near(at(img, {float(x), float(y)}), c, tol)) ++hits;
        return all ? float(hits) / float(all) : 0;
    }

    std::unique_ptr<render::Renderer> renderer;
    std::unique_ptr<Engine> engine;
    ui::UISystem* ui = nullptr;
    std::unordered_map<std::uint64_t, render::TextureId> textures;
};

TEST_F(UiScreenTest, ButtonDarkensWhilePressedAndClicksOnRelease) {
    MenuScreen menu = buildMenuScreen(*engine);
    frame();
    auto* rt = menu.playOnline->gameObject().getComponent<RectTransform>();
    auto r = rt->screenRect();
    Vec2 sample{r.x + 24, r.y + r.h * 0.6f};        // inside the button, clear of its label
    Color normal = menu.playOnline->gameObject().getComponent<UIImage>()->color;

    render::Image before = draw("ui_menu.png");
    EXPECT_TRUE(near(at(before, sample), normal)) << at(before, sample).r << "," << at(before, sample).g;
    // The title's white letters are in its rectangle; the screen corner shows the background.
    EXPECT_GT(share(before, menu.title->gameObject().getComponent<RectTransform>()->screenRect(), Color{1, 1, 1}), 0.08f);
    EXPECT_TRUE(near(at(before, {4, 4}), Color::rgb(14, 23, 38)));

    input::pointerDown(*engine, {r.x + r.w / 2, r.y + r.h / 2});
    frame();
    render::Image held = draw("ui_menu_pressed.png");
    Color tint = menu.playOnline->pressedColor;
    Color pressed{normal.r * tint.r, normal.g * tint.g, normal.b * tint.b};
    EXPECT_TRUE(near(at(held, sample), pressed)) << at(held, sample).g;
    EXPECT_FALSE(near(at(held, sample), normal, 6));
    EXPECT_EQ(*menu.clicks, 0);

    input::pointerUp(*engine, {r.x + r.w / 2, r.y + r.h / 2});
    frame();
    render::Image after = draw("ui_menu_released.png");
    EXPECT_EQ(*menu.clicks, 1);
    EXPECT_TRUE(near(at(after, sample), normal));
}

TEST_F(UiScreenTest, DialogShowsTypedTextOverADimmedMenu) {
    MenuScreen menu = buildMenuScreen(*engine);
    NicknameDialog dialog = buildNicknameDialog(*engine);
    frame();
    auto fr = dialog.field->gameObject().getComponent<RectTransform>()->screenRect();
    input::pointerDown(*engine, {fr.x + fr.w / 2, fr.y + fr.h / 2});
    input::pointerUp(*engine, {fr.x + fr.w / 2, fr.y + fr.h / 2});
    frame();
    ASSERT_TRUE(dialog.field->focused());
    input::textInput(*engine, "Rook7 \xF0\x9F\x8E\xB1");   // a character the font lacks
    frame();
    render::Image img = draw("ui_dialog.png");
    EXPECT_GT(share(img, fr, Color{1, 1, 1}), 0.008f);     // the typed letters
    // The menu button below is dimmed by the modal layer and cannot be pressed.
    auto br = menu.playOnline->gameObject().getComponent<RectTransform>()->screenRect();
    Color normal = menu.playOnline->gameObject().getComponent<UIImage>()->color;
    EXPECT_FALSE(near(at(img, {br.x + 24, br.y + br.h * 0.6f}), normal, 20));
    input::pointerDown(*engine, {br.x + 24, br.y + br.h * 0.6f});
    input::pointerUp(*engine, {br.x + 24, br.y + br.h * 0.6f});
    frame();
    EXPECT_EQ(*menu.clicks, 0);
}

}  // namespace
}  // namespace eb::uitest
